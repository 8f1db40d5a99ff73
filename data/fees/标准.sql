-- Table 5 template "标准", stored as 定额库/标准费用/其他费文件/标准.btf. A new
-- single work copies these rows into B5.
--
-- SAMPLE content: the fee names follow the 2008 list of other construction
-- costs; the one fixed rate (安全生产费) is illustrative.
--
-- XMLX 1 ordinary rows (the level-1 rows make up the total), 2 the total row,
-- 5 a row that Table 1 lists on a line of its own. The four automatic fees
-- (建设单位管理费, 勘察费, 设计费, 建设工程监理费) carry ZD = 1 and no formula:
-- the program writes their banded standard formula while ZD is set. Rows with a
-- standard formula have bzFY = 1 and bzYJ = YJ; ZD = 1 says that a row's formula
-- is its standard one. The keys start with "5J" so that they never meet the
-- keys of 表五乙 rows (four digits) or of rows the user adds ("TJ" + ID).

CREATE TABLE QTF (
  ID INTEGER PRIMARY KEY,
  ZLID TEXT COLLATE NOCASE,
  FLID TEXT COLLATE NOCASE,
  XH TEXT,
  XM TEXT,
  YJ TEXT,
  BeiZhu TEXT,
  ZD INTEGER NOT NULL DEFAULT 0,
  SM TEXT,
  PX INTEGER DEFAULT 0,
  XMLX INTEGER DEFAULT 1,
  bzFY INTEGER NOT NULL DEFAULT 0,
  bzYJ TEXT
);
CREATE INDEX QTF_PX ON QTF(XMLX, PX);

BEGIN;
INSERT INTO QTF (ID, ZLID, FLID, XH, XM, YJ, BeiZhu, ZD, SM, PX, XMLX, bzFY, bzYJ) VALUES
  (1, '5J01', '5J01', '1', '建设用地及综合赔补费', '', '', 0, '按当地政府的有关规定计列。', 1, 1, 0, ''),
  (2, '5J02', '5J02', '2', '建设单位管理费', '', '', 1, '按建设单位管理费总额控制数费率表，以工程总概算分档累进计算。', 2, 1, 1, ''),
  (3, '5J03', '5J03', '3', '可行性研究费', '', '', 0, '', 3, 1, 0, ''),
  (4, '5J04', '5J04', '4', '研究试验费', '', '', 0, '', 4, 1, 0, ''),
  (5, '5J05', '5J05', '5', '勘察设计费', '勘察费+设计费', '', 1, '', 5, 1, 1, '勘察费+设计费'),
  (6, '5J0501', '5J05', '(1)', '勘察费', '', '', 1, '按通信工程勘察收费基价表和勘察工作量计算。', 6, 1, 1, ''),
  (7, '5J0502', '5J05', '(2)', '设计费', '', '', 1, '按工程设计收费基价表，以工程总概算为计费额内插计算。', 7, 1, 1, ''),
  (8, '5J06', '5J06', '6', '环境影响评价费', '', '', 0, '', 8, 1, 0, ''),
  (9, '5J07', '5J07', '7', '劳动安全卫生评价费', '', '', 0, '', 9, 1, 0, ''),
  (10, '5J08', '5J08', '8', '建设工程监理费', '', '', 1, '按施工监理服务收费基价表，以工程总概算为计费额内插计算。', 10, 1, 1, ''),
  (11, '5J09', '5J09', '9', '安全生产费', '建筑安装工程费×1.5%', '', 1, '', 11, 1, 1, '建筑安装工程费×1.5%'),
  (12, '5J10', '5J10', '10', '工程质量监督费', '', '', 0, '', 12, 1, 0, ''),
  (13, '5J11', '5J11', '11', '工程定额编制测定费', '', '', 0, '', 13, 1, 0, ''),
  (14, '5J12', '5J12', '12', '引进技术及引进设备其他费', '', '', 0, '', 14, 1, 0, ''),
  (15, '5J13', '5J13', '13', '工程保险费', '', '', 0, '', 15, 1, 0, ''),
  (16, '5J14', '5J14', '14', '工程招标代理费', '', '', 0, '', 16, 1, 0, ''),
  (17, '5J15', '5J15', '15', '专利及专利技术使用费', '', '', 0, '', 17, 1, 0, ''),
  (18, '5J99', '5J99', '', '总计', '', '', 0, '第1～15项之和。', 18, 2, 0, ''),
  (19, '5J16', '5J16', '16', '生产准备及开办费(运营费)', '', '', 0, '按设计定员和生产准备费指标计列，在表一中单列。', 19, 5, 0, '');
COMMIT;
