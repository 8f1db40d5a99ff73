#!/usr/bin/env python3
"""Writes the first versions of the shipped report templates (data/Report/<set>/<name>.xml).

The XML files are the sources the program reads and are edited by hand afterwards; this script
keeps the two sets (landscape and portrait) consistent when a form is redrawn from scratch:
    python3 scripts/gen-report-templates.py data/Report
"""
import os
import sys
from xml.sax.saxutils import escape

SETS = {"A4横向模板": ("landscape", 297.0, 210.0), "A4坚向模板": ("portrait", 210.0, 297.0)}
MARGINS = (15.0, 12.0, 15.0, 12.0)
SERIF = "Noto Serif CJK SC"
SANS = "Noto Sans CJK SC"
AMOUNT = "0.00;;  "
QTY = "0.000;;  "
FOOTER = "设计负责人：${FZR}　　审核：${SHR}　　编制：${BZR}　　编制日期：${BZRQ}"


def a(**kw):
    return "".join(f' {k}="{escape(str(v), {chr(34): "&quot;"})}"' for k, v in kw.items() if v is not None)


class Col:
    """One grid column: caption (or (group, caption) for two-level headers), relative width,
    the text printed in data rows, format and alignment."""

    def __init__(self, caption, width, text="", fmt=None, align="left", wrap=True):
        self.caption, self.width, self.text, self.fmt, self.align, self.wrap = caption, width, text, fmt, align, wrap


def widths(cols, content):
    total = sum(c.width for c in cols)
    ws = [round(c.width * content / total, 1) for c in cols]
    ws[-1] = round(ws[-1] - max(0.0, sum(ws) - content), 1)
    return ws


def header_band(cols, height=12):
    out = [f'  <band{a(type="columnHeader", height=height)}>']
    i = 0
    while i < len(cols):
        c = cols[i]
        if isinstance(c.caption, tuple):
            group = c.caption[0]
            j = i
            while j < len(cols) and isinstance(cols[j].caption, tuple) and cols[j].caption[0] == group:
                j += 1
            out.append(f'    <text{a(col=i, span=j - i, h=height / 2, border="all", align="center", bold=1)}>{escape(group)}</text>')
            for k in range(i, j):
                out.append(f'    <text{a(col=k, y=height / 2, h=height / 2, border="all", align="center", bold=1)}>{escape(cols[k].caption[1])}</text>')
            i = j
        else:
            out.append(f'    <text{a(col=i, border="all", align="center", bold=1)}>{escape(c.caption)}</text>')
            i += 1
    out.append("  </band>")
    return "\n".join(out)


def data_band(cols, styles, height=7, detail=False):
    out = []
    if detail:
        # The detail lines carry the quota's fields on their first line: the master row prints nothing.
        out.append(f'  <band{a(type="data", height=0)}/>')
    out.append(f'  <band{a(type="detail" if detail else "data", height=height, stretch=1)}>')
    for i, c in enumerate(cols):
        out.append(f'    <text{a(col=i, border="all", align=c.align, format=c.fmt, wrap=None if c.wrap else 0, shrink=None if c.wrap else 1)}>{escape(c.text)}</text>')
    for when in styles:
        out.append(f'    <style{a(when=when, bold=1)}/>')
    out.append("  </band>")
    return "\n".join(out)


def table(name, title, cols, header_items, styles=(), orientation_set=None, subtitle=None, detail=False):
    orient, pw, ph = orientation_set
    content = pw - MARGINS[0] - MARGINS[2]
    ws = widths(cols, content)
    n = len(cols)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<report{a(format=1, name=name, fillEmptyRows=1)}>',
             f'  <page{a(paper="A4", orientation=orient, margins=" ".join(str(m) for m in MARGINS))}/>',
             f'  <font{a(family=SERIF, size=9)}/>',
             f'  <columns>{" ".join(str(w) for w in ws)}</columns>',
             f'  <band{a(type="title", height=12 if not subtitle else 18)}>',
             f'    <text{a(col=0, span=n, h=11, family=SANS, size=16, bold=1, align="center")}>{escape(title)}</text>']
    if subtitle:
        lines.append(f'    <text{a(col=0, span=n, y=11, h=6, size=10, align="center")}>{escape(subtitle)}</text>')
    lines.append("  </band>")
    # Page header: left, middle and right thirds of the grid.
    lines.append(f'  <band{a(type="pageHeader", height=8)}>')
    thirds = [(0, n // 3), (n // 3, n - n // 3 - n // 3), (n - n // 3, n // 3)]
    aligns = ["left", "center", "right"]
    for (start, span), text, al in zip(thirds, header_items, aligns):
        if text:
            lines.append(f'    <text{a(col=start, span=max(1, span), align=al, shrink=1, wrap=0)}>{escape(text)}</text>')
    lines.append("  </band>")
    lines.append(header_band(cols))
    lines.append(data_band(cols, styles, detail=detail))
    lines.append(f'  <band{a(type="pageFooter", height=10)}>')
    lines.append(f'    <text{a(col=0, span=n - max(1, n // 3), align="left", shrink=1, wrap=0)}>{escape(FOOTER)}</text>')
    lines.append(f'    <text{a(col=n - max(1, n // 3), span=max(1, n // 3), align="right")}>第[SECTION_PAGE]页 共[SECTION_PAGES]页</text>')
    lines.append("  </band>")
    lines.append("</report>")
    return "\n".join(lines) + "\n"


WORK_HEADER = ("单项工程名称：${DXMC}", "建设单位名称：${JSDW}", "表格编号：${BGBH}")
PROJECT_HEADER = ("建设项目名称：${XMMC}", "建设单位名称：${JSDW}", "表格编号：${BGBH}")
TOTAL_STYLE = "GCMC = '总计' or GCMC = '合计'"
XM_TOTAL = "XM = '总计' or XM = '合计'"
T4_STYLE = "XMLX % 10 != 3"


def table1(project):
    cols = [Col("序号", 5, "[XH]", align="center"), Col("表格编号", 8, "[BH]", align="center"),
            Col("费用名称", 20, "[GCMC]"),
            Col("小型建筑工程费", 10, "[JZGCF]", AMOUNT, "right"),
            Col("需要安装的设备费", 10, "[AZSB]", AMOUNT, "right"),
            Col("不需要安装的设备、工器具费", 10, "[BAZSB]", AMOUNT, "right"),
            Col("建筑安装工程费", 10, "[GCFY]", AMOUNT, "right"),
            Col("其他费用", 10, "[QTFY]", AMOUNT, "right"),
            Col("预备费", 9, "[YBF]", AMOUNT, "right"),
            Col(("总价值", "人民币(元)"), 11, "[HJ]", AMOUNT, "right"),
            Col(("总价值", "其中外币(${WBMC})"), 9, "[WBHJ]", AMOUNT, "right")]
    if project:
        return "表一(工程预算汇总表)", "工程预算汇总表（表一）", cols, PROJECT_HEADER, [TOTAL_STYLE]
    return "表一(工程预算总表)", "工程预算总表（表一）", cols, WORK_HEADER, [TOTAL_STYLE]


def table2():
    def half(suffix):
        return [Col("序号", 5, f"[XH{suffix}]", align="center"), Col("费用名称", 14, f"[XM{suffix}]"),
                Col("依据和计算方法", 20, f"[YJ{suffix}]"), Col("合计(元)", 11, f"[FY{suffix}]", AMOUNT, "right")]
    return ("表二(建筑安装工程费用预算表)", "建筑安装工程费用预算表（表二）", half("") + half("2"), WORK_HEADER, [])


def table3a():
    cols = [Col("序号", 5, "[XH]", align="center"), Col("定额编号", 11, "[BH]"), Col("项目名称", 30, "[XM]"),
            Col("单位", 7, "[DW]", align="center", wrap=False), Col("数量", 9, "[SL]", QTY, "right"),
            Col(("单位定额值(工日)", "技工"), 8, "[JG]", "0.000;;  ", "right"),
            Col(("单位定额值(工日)", "普工"), 8, "[PG]", "0.000;;  ", "right"),
            Col(("合计值(工日)", "技工"), 9, "[JGHJ]", "0.00;;  ", "right"),
            Col(("合计值(工日)", "普工"), 9, "[PGHJ]", "0.00;;  ", "right")]
    return ("表三甲(建筑安装工程量预算表)", "建筑安装工程量预算表（表三）甲", cols, WORK_HEADER, [XM_TOTAL])


def table3bc(machine):
    what, unit = ("机械", "台班") if machine else ("仪表", "台班")
    cols = [Col("序号", 5, "[XH]", align="center"), Col("定额编号", 11, "[DEBH]"), Col("项目名称", 22, "[DEMC]"),
            Col("单位", 7, "[DEDW]", align="center", wrap=False), Col("数量", 8, "[DESL]", QTY, "right"),
            Col(f"{what}名称", 18, "[MC]"),
            Col((f"单位定额值", f"消耗量({unit})"), 9, "[DWYL]", "0.000;;  ", "right"),
            Col((f"单位定额值", "单价(元)"), 9, "[JG]", AMOUNT, "right"),
            Col(("合计值", f"消耗量({unit})"), 9, "[SL]", "0.000;;  ", "right"),
            Col(("合计值", "合价(元)"), 10, "[JE]", AMOUNT, "right")]
    if machine:
        return ("表三乙(建筑安装工程机械使用费预算表)", "建筑安装工程机械使用费预算表（表三）乙", cols, WORK_HEADER, [])
    return ("表三丙(建筑安装工程仪器仪表使用费预算表)", "建筑安装工程仪器仪表使用费预算表（表三）丙", cols, WORK_HEADER, [])


def table4_domestic(name, title, subtitle=None):
    cols = [Col("序号", 5, "[XH]", align="center"), Col("名称", 24, "[MC]"), Col("规格程式", 18, "[GG]"),
            Col("单位", 7, "[DW]", align="center", wrap=False), Col("数量", 10, "[SL]", QTY, "right"),
            Col("单价(元)", 10, "[JG]", AMOUNT, "right"), Col("合计(元)", 12, "[JE]", AMOUNT, "right"),
            Col("备注", 12, "[BeiZhu]")]
    return (name, title, cols, WORK_HEADER, [T4_STYLE], subtitle)


def table4_imported(name, title):
    cols = [Col("序号", 5, "[XH]", align="center"), Col("中文名称", 20, "[MC]"), Col("规格程式", 14, "[GG]"),
            Col("单位", 6, "[DW]", align="center", wrap=False), Col("数量", 8, "[SL]", QTY, "right"),
            Col(("单价", "外币(${WBMC})"), 9, "[WBJG]", AMOUNT, "right"),
            Col(("单价", "折合人民币(元)"), 9, "[JG]", AMOUNT, "right"),
            Col(("合计", "外币(${WBMC})"), 10, "[WBJE]", AMOUNT, "right"),
            Col(("合计", "折合人民币(元)"), 10, "[JE]", AMOUNT, "right"), Col("备注", 10, "[BeiZhu]")]
    return (name, title, cols, WORK_HEADER, [T4_STYLE], None)


def table5(imported):
    if imported:
        cols = [Col("序号", 5, "[XH]", align="center"), Col("费用名称", 22, "[XM]"), Col("计算依据及方法", 30, "[YJ]"),
                Col(("金额", "外币(${WBMC})"), 12, "[WBFY]", AMOUNT, "right"),
                Col(("金额", "折合人民币(元)"), 12, "[FY]", AMOUNT, "right"), Col("备注", 14, "[BeiZhu]")]
        return ("表五乙(引进设备工程建设其他费表)", "引进设备工程建设其他费用预算表（表五）乙", cols, WORK_HEADER, [XM_TOTAL])
    cols = [Col("序号", 5, "[XH]", align="center"), Col("费用名称", 22, "[XM]"), Col("计算依据及方法", 36, "[YJ]"),
            Col("金额(元)", 12, "[FY]", AMOUNT, "right"), Col("备注", 16, "[BeiZhu]")]
    return ("表五甲(工程建设其他费表)", "工程建设其他费预算表（表五）甲", cols, WORK_HEADER, [XM_TOTAL])


def cover(oset):
    orient, pw, ph = oset
    w = pw - MARGINS[0] - MARGINS[2]
    h = ph - MARGINS[1] - MARGINS[3]
    top = 20 if orient == "landscape" else 45
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<report{a(format=1, name="报表封面")}>',
             f'  <page{a(paper="A4", orientation=orient, margins=" ".join(str(m) for m in MARGINS))}/>',
             f'  <font{a(family=SERIF, size=12)}/>',
             f'  <band{a(type="title", height=round(h - 1, 1))}>',
             f'    <text{a(x=0, y=top, w=w, h=14, family=SANS, size=22, bold=1, align="center", edit="cover.project")}>${{XMMC}}</text>',
             f'    <text{a(x=0, y=top + 16, w=w, h=10, size=16, align="center", edit="cover.work")}>${{DXMC}}</text>',
             f'    <text{a(x=0, y=top + 32, w=w, h=16, family=SANS, size=26, bold=1, align="center", edit="cover.kind")}>工 程 预 算</text>',
             f'    <text{a(x=0, y=top + 50, w=w, h=8, size=12, align="center", edit="cover.number")}>项目编号：${{XMBH}}</text>']
    rows = [("建设单位", "${JSDW}", "cover.owner"), ("设计单位", "${SJDW}", "cover.designer"),
            ("编制单位", "${BZDW}", "cover.compiler"),
            ("设计负责人", "${FZR}　　证号：${FZR_ZH}", "cover.lead"), ("审　　核", "${SHR}　　证号：${SHR_ZH}", "cover.checker"),
            ("编　　制", "${BZR}　　证号：${BZR_ZH}", "cover.author"), ("编制日期", "${BZRQ}", "cover.date")]
    y = top + 68 if orient == "landscape" else top + 90
    x = w * 0.25
    for label, value, edit in rows:
        lines.append(f'    <text{a(x=round(x, 1), y=round(y, 1), w=round(w * 0.55, 1), h=8, edit=edit)}>{escape(label)}：{escape(value)}</text>')
        y += 10 if orient == "landscape" else 13
    lines += ["  </band>", "</report>", ""]
    return "\n".join(lines)


def notes(oset):
    orient, pw, ph = oset
    w = pw - MARGINS[0] - MARGINS[2]
    paras = ["一、工程概况",
             "本预算为${XMMC}${ZKH1}${DXMC}${ZKH2}的施工图预算，建设单位为${JSDW}，设计单位为${SJDW}。",
             "二、编制依据",
             "1. 本工程设计图纸及设计说明；",
             "2. 国家及行业主管部门颁发的现行工程概算、预算编制办法、费用定额及预算定额；",
             "3. 建设单位提供的有关资料及设备、材料价格。",
             "三、投资分析",
             "本预算总投资为${GCZJ}元，其中：${FYMX}。",
             "四、其他说明",
             "本预算未尽事宜按国家及行业有关规定执行。"]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<report{a(format=1, name="编制说明")}>',
             f'  <page{a(paper="A4", orientation=orient, margins=" ".join(str(m) for m in MARGINS))}/>',
             f'  <font{a(family=SERIF, size=11)}/>',
             f'  <band{a(type="title", height=20)}>',
             f'    <text{a(x=0, y=2, w=w, h=14, family=SANS, size=18, bold=1, align="center")}>编 制 说 明</text>',
             "  </band>",
             f'  <band{a(type="flow", height=1.5, indent=8, size=11, align="justify", edit="notes.text")}>']
    lines += [f"    <para>{escape(p)}</para>" for p in paras]
    lines += ["  </band>",
              f'  <band{a(type="pageFooter", height=10)}>',
              f'    <text{a(x=0, y=2, w=w, h=6, align="center")}>第[SECTION_PAGE]页 共[SECTION_PAGES]页</text>',
              "  </band>", "</report>", ""]
    return "\n".join(lines)


def audit(kind, oset):
    orient, pw, ph = oset
    name = "工程审计审定单" if kind == -2 else "工程审计对比表"
    if kind == -2:
        rows = [("工程名称", "${XMMC}${ZKH1}${DXMC}${ZKH2}"), ("建设单位", "${JSDW}"), ("施工单位", "${SGDW}"),
                ("送审金额", "${SSJE}元　大写：${SSJE2}"), ("审定金额", "${SDJE}元　大写：${SDJE2}"),
                ("审减(增)金额", "${GCSJ}元"), ("送审费用构成", "${FYMX1}"), ("审定费用构成", "${FYMX2}")]
        cols = [28, 100]
    else:
        rows = [("工程名称", "${XMMC}${ZKH1}${DXMC}${ZKH2}"), ("工程总价 送审(元)", "${SSJE}"),
                ("工程总价 审定(元)", "${SDJE}"), ("工程总价 审减(增)(元)", "${GCSJ}"),
                ("主要材料费 审减(增)(元)", "${CLSJ}"), ("机械费 审减(增)(元)", "${JXSJ}"),
                ("送审费用构成", "${FYMX1}"), ("审定费用构成", "${FYMX2}")]
        cols = [38, 100]
    content = pw - MARGINS[0] - MARGINS[2]
    ws = [round(c * content / sum(cols), 1) for c in cols]
    ws[-1] = round(ws[-1] - max(0.0, sum(ws) - content), 1)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<report{a(format=1, name=name)}>',
             f'  <page{a(paper="A4", orientation=orient, margins=" ".join(str(m) for m in MARGINS))}/>',
             f'  <font{a(family=SERIF, size=11)}/>',
             f'  <columns>{" ".join(str(w) for w in ws)}</columns>',
             f'  <band{a(type="title", height=22)}>',
             f'    <text{a(col=0, span=2, h=14, family=SANS, size=18, bold=1, align="center")}>{name}</text>',
             f'    <text{a(col=1, y=14, h=7, align="right")}>编号：${{BGBH}}</text>',
             "  </band>"]
    # A fixed form on one page: its rows are ruled cells of the summary band.
    lines.append(f'  <band{a(type="summary", height=12 * len(rows) + 30)}>')
    y = 0
    for label, value in rows:
        lines.append(f'    <text{a(col=0, y=y, h=12, border="all", align="center", bold=1)}>{escape(label)}</text>')
        lines.append(f'    <text{a(col=1, y=y, h=12, border="all", size=10)}>{escape(value)}</text>')
        y += 12
    y += 10
    lines.append(f'    <text{a(col=0, span=2, y=y, h=8)}>建设单位（盖章）：　　　　　　　　施工单位（盖章）：　　　　　　　　审计单位（盖章）：</text>')
    y += 10
    lines.append(f'    <text{a(col=0, span=2, y=y, h=8, align="right")}>编制日期：${{BZRQ}}</text>')
    lines += ["  </band>", "</report>", ""]
    return "\n".join(lines)


def main(root):
    for set_name, oset in SETS.items():
        folder = os.path.join(root, set_name)
        os.makedirs(folder, exist_ok=True)
        files = {"报表封面": cover(oset), "编制说明": notes(oset),
                 "工程审计审定单": audit(-2, oset), "工程审计对比表": audit(-3, oset)}
        specs = [table1(True) + (None,), table1(False) + (None,), table2() + (None,), table3a() + (None,),
                 table3bc(True) + (None,), table3bc(False) + (None,),
                 table4_domestic("表四甲(需安装设备表)", "国内器材预算表（表四）甲", "（需要安装的设备）"),
                 table4_domestic("表四甲(不需安装设备表)", "国内器材预算表（表四）甲", "（不需要安装的设备、仪表、工器具）"),
                 table4_imported("表四乙(引进主要材料表)", "引进器材预算表（表四）乙（主要材料）"),
                 table4_imported("表四乙(引进需安装设备表)", "引进器材预算表（表四）乙（需要安装的设备）"),
                 table4_imported("表四乙(引进器材)(不需安装设备表)", "引进器材预算表（表四）乙（不需要安装的设备）"),
                 table5(False) + (None,), table5(True) + (None,),
                 table4_domestic("表五丙(小型建筑工程费表)", "小型建筑工程费用表（表五）丙")]
        for src in ("甲供材料表", "乙供材料表", "主要材料表", "利旧材料表", "维护材料表", "单列材料表"):
            specs.append(table4_domestic(f"表四甲({src})", "国内器材预算表（表四）甲", "（${CLLX}）"))
        for name, title, cols, header, styles, subtitle in specs:
            files[name] = table(name, title, cols, header, styles, oset, subtitle, name.startswith(("表三乙", "表三丙")))
        for name, text in files.items():
            with open(os.path.join(folder, name + ".xml"), "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "data/Report")
