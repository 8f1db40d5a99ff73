-- Management template: copied to Data/GL.xgl on the first run and used as the
-- target when an older management database is brought up to date. It holds the
-- project catalogue, the project folders, the open-project bookkeeping, users,
-- the version mark, quota editions, discount bases, the report catalogue and the
-- quota adjustment rules.
--
-- The adjustment rules below are SAMPLE data: they follow the shape of the 2008
-- standard's rules and point at the quota numbers of the sample library
-- ("1YD1-..." line and pipeline works, "2YD1-..." equipment installation).
--
-- glVer.BBH carries the program version this template belongs to; the build
-- puts the version in place of the QUARNO_VERSION placeholder.

-- Project catalogue: one node per project (ZLID = FLID = five-digit ID) and one
-- per single work (project key followed by the work's three-digit JBXX ID).
-- IDs are never reused: open windows and the open list hold them across a
-- rebuild of the catalogue.
CREATE TABLE glXMGL (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ZLID TEXT COLLATE NOCASE,
  FLID TEXT COLLATE NOCASE,
  XMMC TEXT,
  XMBH TEXT,
  XMJD TEXT,
  GCXZ TEXT,
  ZYLB TEXT,
  ZYDH TEXT,
  JSDW TEXT,
  SGDW TEXT,
  BZDW TEXT,
  SJDW TEXT,
  SJFZ TEXT,
  SJZH TEXT,
  SHR TEXT,
  SHZH TEXT,
  BZR TEXT,
  BZZH TEXT,
  BZRQ TEXT,
  SBCLK TEXT,
  GCZJ REAL DEFAULT 0,
  PX INTEGER DEFAULT 0,
  FXPX INTEGER DEFAULT 0,
  XMLJ TEXT,
  WJBB1 TEXT,
  WJBB2 TEXT,
  SZ INTEGER NOT NULL DEFAULT 0,
  ZHDK INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX glXMGL_ZLID ON glXMGL(ZLID);
CREATE INDEX glXMGL_FLID ON glXMGL(FLID);
CREATE INDEX glXMGL_PX ON glXMGL(PX, FXPX);

-- Project folders; the row with PX 1 is the system folder.
CREATE TABLE glGZML (
  ID INTEGER PRIMARY KEY,
  ML TEXT,
  BZ TEXT,
  MR INTEGER NOT NULL DEFAULT 0,
  YX INTEGER NOT NULL DEFAULT 1,
  PX INTEGER DEFAULT 0
);

-- Project windows that are open or were left unsaved (crash recovery).
CREATE TABLE glOpenList (
  ID INTEGER PRIMARY KEY,
  XMID INTEGER,
  XMLJ TEXT,
  JYLJ TEXT
);
CREATE INDEX glOpenList_XMLJ ON glOpenList(XMLJ);

-- Users. YHM is compared with its exact letter case. MM holds the salted
-- password hash written by the login code (for example
-- "pbkdf2-sha256$iterations$salt$hash"); TEXT has no length limit. No user is
-- shipped: the first login creates the first user.
CREATE TABLE glYHGL (
  ID INTEGER PRIMARY KEY,
  YHM TEXT,
  MM TEXT,
  CJRQ TEXT,
  MRYH INTEGER NOT NULL DEFAULT 0
);

-- The program version the management database was last brought up to.
CREATE TABLE glVer (
  BBH TEXT
);

-- Quota editions and their library files (".\" = the program folder).
CREATE TABLE glDEBB (
  ID INTEGER PRIMARY KEY,
  BB TEXT,
  LJ TEXT
);

-- Discount bases offered by the discount dialog of Table 1: LX 1 project
-- discount, LX 2 construction-fee discount; JS is a formula over budget variables.
CREATE TABLE glYHJS (
  ID INTEGER PRIMARY KEY,
  LX INTEGER,
  XS INTEGER NOT NULL DEFAULT 1,
  JS TEXT,
  BZ TEXT
);

-- Report catalogue: MC the formal table name Table 1 looks numbers up by, ylMC
-- the list and template file name, GZBM the worksheet name, BJ the report kind,
-- BH the table number, SZ offered, SJ audit report, PX list order.
CREATE TABLE glBGBH (
  ID INTEGER PRIMARY KEY,
  MC TEXT COLLATE NOCASE,
  ylMC TEXT,
  GZBM TEXT,
  BJ INTEGER,
  BH TEXT COLLATE NOCASE,
  SZ INTEGER NOT NULL DEFAULT 1,
  SJ INTEGER NOT NULL DEFAULT 0,
  PX INTEGER DEFAULT 0
);
CREATE INDEX glBGBH_MC ON glBGBH(MC);

-- Quota adjustment rules, offered for every item with QSH <= BH <= ZZH and
-- length(QSH) = length(BH).
CREATE TABLE glDETZ (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  QSH TEXT COLLATE NOCASE,
  ZZH TEXT COLLATE NOCASE,
  SM TEXT,
  GR REAL DEFAULT 0,
  JX REAL DEFAULT 0,
  YB REAL DEFAULT 0,
  bzGR REAL DEFAULT 0,
  bzJX REAL DEFAULT 0,
  bzYB REAL DEFAULT 0,
  XJ INTEGER NOT NULL DEFAULT 0,
  TJ INTEGER NOT NULL DEFAULT 0,
  LB INTEGER NOT NULL DEFAULT 0,
  SZ INTEGER NOT NULL DEFAULT 0,
  BZ TEXT DEFAULT '',
  TZQ TEXT DEFAULT '',
  TZH TEXT DEFAULT '',
  PX INTEGER DEFAULT 0
);
CREATE INDEX glDETZ_QSH ON glDETZ(QSH, ZZH);
CREATE INDEX glDETZ_PX ON glDETZ(PX);

BEGIN;

INSERT INTO glGZML (ID, ML, BZ, MR, YX, PX) VALUES
  (1, '.\项目文件', '系统目录', 1, 1, 1);

INSERT INTO glVer (BBH) VALUES ('@QUARNO_VERSION@');

INSERT INTO glDEBB (ID, BB, LJ) VALUES
  (1, '广电定额2008版', '.\定额库/广电定额2008版.bde');

INSERT INTO glYHJS (ID, LX, XS, JS, BZ) VALUES
  (1, 1, 1, '优惠前总计', '按优惠前总计优惠'),
  (2, 1, 1, '表一—合计', '按表一合计优惠(不含预备费及新增费用)'),
  (3, 1, 1, '建筑安装工程费', '只优惠建筑安装工程费'),
  (4, 1, 1, '建筑安装工程费+安装设备费', '建筑安装工程费与需安装设备费'),
  (5, 1, 0, '工程费', '表一工程费一行(不显示)'),
  (6, 2, 1, '建筑安装工程费', '施工费按建筑安装工程费'),
  (7, 2, 1, '建筑安装工程费-主要材料费', '施工费不含主要材料费'),
  (8, 2, 1, '人工费+机械使用费+仪表使用费', '施工费按人工、机械、仪表费'),
  (9, 2, 1, '(直接费-主要材料费)+间接费+利润', '施工费不含主要材料费及税金');

-- Report catalogue, in list order: cover and notes first. Kinds 91 to 96 are
-- the source tables of the domestic materials report (kind 9) and are not
-- offered as list entries of their own; their rows record names and numbers.
INSERT INTO glBGBH (ID, MC, ylMC, GZBM, BJ, BH, SZ, SJ, PX) VALUES
  (1, '报表封面', '报表封面', '封面', 1, '', 1, 0, 1),
  (2, '编制说明', '编制说明', '编制说明', 2, '', 1, 0, 2),
  (3, '工程预算汇总表（表一）', '表一(工程预算汇总表)', '表一汇总', 3, 'B1H', 1, 0, 3),
  (4, '工程预算总表（表一）', '表一(工程预算总表)', '表一', 4, 'B1', 1, 0, 4),
  (5, '建筑安装工程费用预算表（表二）', '表二(建筑安装工程费用预算表)', '表二', 5, 'B2', 1, 0, 5),
  (6, '建筑安装工程量预算表（表三）甲', '表三甲(建筑安装工程量预算表)', '表三甲', 6, 'B3J', 1, 0, 6),
  (7, '建筑安装工程机械使用费预算表（表三）乙', '表三乙(建筑安装工程机械使用费预算表)', '表三乙', 7, 'B3Y', 1, 0, 7),
  (8, '建筑安装工程仪器仪表使用费预算表（表三）丙', '表三丙(建筑安装工程仪器仪表使用费预算表)', '表三丙', 8, 'B3B', 1, 0, 8),
  (9, '国内器材预算表（表四）甲（主要材料）', '表四甲(国内主要材料表)', '表四甲材料', 9, 'B4J-1', 1, 0, 9),
  (10, '国内器材预算表（表四）甲（需安装设备）', '表四甲(需安装设备表)', '表四甲设备', 10, 'B4J-2', 1, 0, 10),
  (11, '国内器材预算表（表四）甲（不需安装设备）', '表四甲(不需安装设备表)', '表四甲不安装设备', 11, 'B4J-3', 1, 0, 11),
  (12, '引进器材预算表（表四）乙（主要材料）', '表四乙(引进主要材料表)', '表四乙材料', 12, 'B4Y-1', 1, 0, 12),
  (13, '引进器材预算表（表四）乙（需安装设备）', '表四乙(引进需安装设备表)', '表四乙设备', 13, 'B4Y-2', 1, 0, 13),
  (14, '引进器材预算表（表四）乙（不需安装设备）', '表四乙(引进器材)(不需安装设备表)', '表四乙不安装设备', 14, 'B4Y-3', 1, 0, 14),
  (15, '工程建设其他费预算表（表五）甲', '表五甲(工程建设其他费表)', '表五甲', 15, 'B5J', 1, 0, 15),
  (16, '引进设备工程建设其他费用预算表（表五）乙', '表五乙(引进设备工程建设其他费表)', '表五乙', 16, 'B5Y', 1, 0, 16),
  (17, '小型建筑工程费用表（表五）丙', '表五丙(小型建筑工程费表)', '表五丙', 17, 'B5B', 1, 0, 17),
  (18, '国内器材预算表（表四）甲（甲供材料）', '表四甲(甲供材料表)', '表四甲甲供材料', 91, 'B4J-1', 0, 0, 18),
  (19, '国内器材预算表（表四）甲（乙供材料）', '表四甲(乙供材料表)', '表四甲乙供材料', 92, 'B4J-1', 0, 0, 19),
  (20, '国内器材预算表（表四）甲（主要材料表）', '表四甲(主要材料表)', '表四甲主要材料', 93, 'B4J-1', 0, 0, 20),
  (21, '国内器材预算表（表四）甲（利旧材料）', '表四甲(利旧材料表)', '表四甲利旧材料', 94, 'B4J-1', 0, 0, 21),
  (22, '国内器材预算表（表四）甲（维护材料）', '表四甲(维护材料表)', '表四甲维护材料', 95, 'B4J-1', 0, 0, 22),
  (23, '国内器材预算表（表四）甲（单列材料）', '表四甲(单列材料表)', '表四甲单列材料', 96, 'B4J-1', 0, 0, 23),
  (24, '审计封面', '审计封面', '审计封面', -1, '', 1, 1, 24),
  (25, '工程审计审定单', '工程审计审定单', '审计审定单', -2, 'SJ1', 1, 1, 25),
  (26, '工程审计对比表', '工程审计对比表', '审计对比表', -3, 'SJ2', 1, 1, 26);

-- Adjustment rules (SAMPLE). LB groups rules of which at most one applies.
INSERT INTO glDETZ (ID, QSH, ZZH, SM, GR, JX, YB, bzGR, bzJX, bzYB, XJ, TJ, LB, SZ, BZ, TZQ, TZH, PX) VALUES
  (1, '1YD1-001', '1YD1-020', '坡度15°～30°地段施工', 1.15, 1.15, 0, 1.15, 1.15, 0, 0, 0, 1, 0, '', '', '', 1),
  (2, '1YD1-001', '1YD1-020', '坡度30°以上地段施工', 1.3, 1.3, 0, 1.3, 1.3, 0, 0, 0, 1, 0, '', '', '', 2),
  (3, '1YD1-001', '1YD1-020', '城区内施工(含人行道开挖)', 1.1, 0, 0, 1.1, 0, 0, 0, 0, 0, 0, '', '', '', 3),
  (4, '1YD1-001', '1YD1-040', '更换(利用原有路由)', 1.2, 1.1, 0, 1.2, 1.1, 0, 0, 0, 0, 0, '', '敷设', '更换', 4),
  (5, '1YD1-021', '1YD1-040', '拆除(清理入库)', 0.7, 0.7, 0, 0.7, 0.7, 0, 0, 0, 2, 0, '', '', '', 5),
  (6, '1YD1-021', '1YD1-040', '拆除(不清理入库)', 0.4, 0.4, 0, 0.4, 0.4, 0, 0, 0, 2, 0, '', '', '', 6),
  (7, '2YD1-001', '2YD1-030', '拆除(清理入库)', 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0, 3, 0, '', '', '', 7),
  (8, '2YD1-001', '2YD1-030', '拆除(不清理入库)', 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0, 0, 3, 0, '', '', '', 8),
  (9, '2YD1-001', '2YD1-030', '高空作业(安装高度3m以上)', 1.3, 0, 0, 1.3, 0, 0, 0, 0, 0, 0, '', '', '', 9),
  (10, '2YD1-001', '2YD1-030', '在运行机房内扩容施工', 1.1, 0, 1.1, 1.1, 0, 1.1, 0, 0, 0, 0, '', '安装', '扩容安装', 10),
  (11, '2YD1-011', '2YD1-020', '机架数超过6个时，每增加1个机架', 0.5, 0, 0, 0.5, 0, 0, 1, 0, 0, 0, '', '6个机架以内', '', 11),
  (12, '2YD1-021', '2YD1-030', '系统调测仅做单机测试', 0, 0, 0.6, 0, 0, 0.6, 0, 0, 0, 0, '', '调测', '单机测试', 12);

COMMIT;
