-- Software information: one row per program version, oldest first, with the
-- release date and the upgrade tasks that version introduced (GXNR, codes
-- joined with ",": 0 = upgrade the management database, 1 = upgrade project
-- files). Read-only at run time.
--
-- The build puts the program's version and release date in place of the
-- QUARNO_VERSION and QUARNO_RELEASE_DATE placeholders. The first version needs no upgrade, so its GXNR is
-- empty; a later version keeps the rows of the earlier ones with their literal
-- versions and adds its own row with the placeholders.

CREATE TABLE Ver (
  ID INTEGER PRIMARY KEY,
  BBH TEXT NOT NULL,
  BBRQ TEXT,
  GXNR TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX Ver_BBH ON Ver(BBH);

BEGIN;
INSERT INTO Ver (ID, BBH, BBRQ, GXNR) VALUES (1, '@QUARNO_VERSION@', '@QUARNO_RELEASE_DATE@', '');
COMMIT;
