-- Software information: one row per program version, oldest first, with the
-- release date and the upgrade tasks that version introduced (GXNR, codes
-- joined with ",": 0 = upgrade the management database, 1 = upgrade project
-- files). Read-only at run time.
--
-- The current version is written as 0.1.0.0 until the build substitutes the
-- version from CMake. The first version needs no upgrade, so its GXNR is empty.

CREATE TABLE Ver (
  ID INTEGER PRIMARY KEY,
  BBH TEXT NOT NULL,
  BBRQ TEXT,
  GXNR TEXT NOT NULL DEFAULT ''
);
CREATE UNIQUE INDEX Ver_BBH ON Ver(BBH);

BEGIN;
INSERT INTO Ver (ID, BBH, BBRQ, GXNR) VALUES (1, '0.1.0.0', '2026-12-13', '');
COMMIT;
