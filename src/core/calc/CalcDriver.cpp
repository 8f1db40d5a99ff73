/*
 * Decides what is recomputed for one open work when the editor leaves or enters a page, saves, or
 * closes the work-parameter dialog. Each handler reads the change marks in the shared context,
 * calls the calculation functions and the CalcHooks in a fixed order, and clears the marks it has
 * handled. hooks() falls back to the empty noHooks_ when none were given, so unimplemented steps
 * do nothing. While loading_ is set, the page handlers and ApplyWorkParameters return at once. The
 * context holds the work, the variant and the settings every step reads, so settings are reloaded
 * before the computations that use them.
 */
#include "CalcDriver.h"

#include "IniFile.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "TransportRates.h"

namespace quarno {

// The variant starts empty and is replaced from config.ini; the work settings are read from the
// project afterwards.
CalcDriver::CalcDriver(TDM& dm, Database& project, qint64 gcid, CalcHooks* hooks)
    : ctx_(dm, project, gcid, Variant{}), hooks_(hooks) {
    readProgramSettings(IniFile(dm.paths().configFile()));
    ctx_.settings = WorkSettings::load(project, gcid);
}

void CalcDriver::readProgramSettings(const IniFile& config) {
    ctx_.variant = Variant::fromConfig(config);
    // Trimmed, because copyForAudit compares it exactly with 工程部 to choose its copy source.
    ssbm_ = config.value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    ctx_.printZeroRows = config.boolValue(QStringLiteral("预览打印"), QStringLiteral("dyDYWL"), false);
}

// Only the work, its settings and the marks change; the variant, the number prefix and the Table 3
// sub-page stay as they were.
void CalcDriver::switchWork(qint64 gcid) {
    ctx_.gcid = gcid;
    ctx_.settings = WorkSettings::load(ctx_.db, gcid);
    ctx_.marks.clearPages();
    ctx_.marks.clearFields();
}

void CalcDriver::RebuildVariables(int type) {
    quarno::RebuildVariables(ctx_, type);
}

Declarations CalcDriver::declarations(const QList<int>& types) const {
    return budgetDeclarations(ctx_.db, ctx_.gcid, types);
}

void CalcDriver::RecomputeFees() {
    hooks().AdjustTaxFormula(ctx_);
    hooks().ComputeTable2(ctx_);
    hooks().ComputeManagementFees(ctx_);
    hooks().ComputeTable5(ctx_);
    hooks().ComputeTable1(ctx_);
}

// Kind 5 goes to the shared Table 3 renumbering; every other kind goes to the hook.
void CalcDriver::RenumberRows(int kind) {
    if (kind == 5)
        quarno::RenumberRows(ctx_, 5);
    else
        hooks().RenumberTable4Rows(ctx_, kind);
}

void CalcDriver::OnLeavePage(EditorPage page, EditorPage next) {
    if (loading_)
        return;
    switch (page) {
    case EditorPage::BasicInfo:
        leaveBasicInformation();
        break;
    case EditorPage::Table3:
        leaveTable3(next);
        break;
    case EditorPage::Table4Domestic:
    case EditorPage::Table4Imported:
        leaveTable4(page == EditorPage::Table4Domestic);
        break;
    case EditorPage::Table2:
        // The page is closed before anything reads its figures; after a change only the chain from
        // ComputeManagementFees on runs, not AdjustTaxFormula or ComputeTable2.
        hooks().closePage(ctx_, page);
        if (ctx_.marks.table2 == kMarkChanged) {
            hooks().ComputeManagementFees(ctx_);
            hooks().ComputeTable5(ctx_);
            hooks().ComputeTable1(ctx_);
        }
        break;
    case EditorPage::Table5:
        hooks().closePage(ctx_, page);
        if (ctx_.marks.table5 == kMarkChanged) {
            // Instead of a full Table 5 rebuild, only the two variables drawn from B5 XMLX 12 and
            // B4_DY XMLX 69 are replaced, each under its setting, and then Table 1 is recomputed.
            const QString p = ctx_.p();
            if (ctx_.settings.b4YJQC)
                replaceVariable(
                    ctx_, gcbl::kTable5, QStringLiteral("表五乙—总计"),
                    ctx_.dm
                        .ReadValue(ctx_.db,
                                   QStringLiteral("SELECT coalesce(sum(%1FY),0) FROM B5 WHERE GCID=?1 AND "
                                                  "XMLX=12")
                                       .arg(p),
                                   {ctx_.gcid}, 0.0)
                        .toDouble());
            if (ctx_.settings.b5XXJZF)
                replaceVariable(
                    ctx_, gcbl::kTable5, QStringLiteral("小型建筑工程费"),
                    ctx_.dm
                        .ReadValue(ctx_.db,
                                   QStringLiteral("SELECT coalesce(sum(%1JE),0) FROM B4_DY WHERE GCID=?1 AND "
                                                  "LYBZ=?2 AND XMLX=69")
                                       .arg(p),
                                   {ctx_.gcid, ctx_.variant.LYBZ}, 0.0)
                        .toDouble());
            hooks().ComputeTable1(ctx_);
        }
        break;
    case EditorPage::Table1:
    case EditorPage::Preview:
    case EditorPage::Audit:
        hooks().closePage(ctx_, page);
        break;
    }
    // Page marks are cleared after leaving any page, handled or not; the field marks are cleared
    // only by leaveBasicInformation.
    ctx_.marks.clearPages();
}

void CalcDriver::leaveBasicInformation() {
    PageMarks& m = ctx_.marks;
    Database& db = ctx_.db;
    // Storing comes first: the area and distance re-read below come from what the page writes.
    hooks().storeBasicInformation(ctx_);
    const QString prefix = hooks().determineQuotaPrefix(ctx_);
    if (!prefix.isEmpty())
        numberPrefix_ = prefix;
    // The page has just stored the area and the distance.
    ctx_.settings.xxSGDQ = workParameterInt(db, ctx_.gcid, QStringLiteral("xxSGDQ"));
    ctx_.settings.xxSGJL = workParameterNumber(db, ctx_.gcid, QStringLiteral("xxSGJL"));

    // Only a just-created work (mark 9) is seeded: Table 3's first line, the Table 4 adjustments,
    // the other-fee template, and its SBCLK written to config.ini as DefSBCLK.
    const bool isNew = m.basicInfo == kMarkNewWork;
    if (isNew) {
        seedNewWorkTable3(ctx_.dm, db, ctx_.gcid, numberPrefix_);
        seedTable4Adjustments(ctx_.dm, db, ctx_.gcid);
        hooks().ImportOtherFeeTemplate(ctx_);
        const QString library =
            ctx_.dm.ReadValue(db, QStringLiteral("SELECT SBCLK FROM JBXX WHERE ID=?1"), {ctx_.gcid})
                .toString();
        writeIniValue(ctx_.dm.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("DefSBCLK"),
                      library);
    }
    const bool area = m.area == kMarkChanged;
    const bool category = m.category == kMarkChanged;
    const bool nature = m.nature == kMarkChanged;
    // Area, category and nature each trigger their own step, and any of the three recomputes the
    // Table 3 totals; the machine table follows only an area change.
    if (area)
        ApplyConstructionArea(ctx_, ctx_.settings.xxSGDQ);
    if (category) {
        hooks().ApplyPurchaseRates(ctx_);
        hooks().ImportFeeTemplate(ctx_);
    }
    if (nature || category || area) {
        ComputeTable3Totals(ctx_);
        if (area)
            ComputeMachineTable(ctx_);
    }
    // A new work skips this even when Table 3 or the distance changed; the Table 1-only mark is
    // checked only when this branch does not run.
    if ((m.table3 == kMarkChanged || m.distance == kMarkChanged) && !isNew) {
        RebuildVariables(gcbl::kTable3);
        hooks().ComputeDispatchFee(ctx_);
        RecomputeFees();
    } else if (m.table1 == kMarkTable1Only) {
        hooks().ComputeTable1(ctx_);
    }
    m.clearFields();
}

void CalcDriver::OnSave(EditorPage shown) {
    if (loading_)
        return;
    // The page stays shown: its blank lines stay for typing.
    keepBlankLines_ = true;
    // With next equal to the shown page, saving on Table 3 of an audit variant also runs
    // copyForAudit, and page marks are cleared as on a real leave.
    OnLeavePage(shown, shown);
    keepBlankLines_ = false;
}

void CalcDriver::OnLeaveTable3SubPage(Table3SubPage page) {
    PageMarks& m = ctx_.marks;
    // Only leaving Table 3A computes anything; for B and C the marks are just reset.
    if (page == Table3SubPage::Table3A) {
        if (!keepBlankLines_)
            deleteBlankLines(ctx_.dm, ctx_.db, ctx_.gcid);
        const QueryResult total = ctx_.db.query(
            QStringLiteral(
                "SELECT coalesce(%1JGHJ,0)+coalesce(%1PGHJ,0) FROM B3J WHERE GCID=?1 AND PX=999999 LIMIT 1")
                .arg(ctx_.p()),
            {ctx_.gcid});
        // Totals are recomputed when the total row exists but sums to 0; with no total row nothing
        // is computed here.
        if (!total.isEmpty() && total.rows[0][0].toDouble() == 0)
            ComputeTable3Totals(ctx_);
        if (m.table3A == kMarkChanged) {
            ComputeMachineTable(ctx_);
            ComputeInstrumentTable(ctx_);
        }
    }
    m.table3A = m.table3B = m.table3C = 0;
}

void CalcDriver::leaveTable3(EditorPage next) {
    PageMarks& m = ctx_.marks;
    // The sub-page is left first, so its machine and instrument tables are current before the
    // materials are analysed.
    OnLeaveTable3SubPage(subPage_);
    // Table 4 and its variables are redone before the Table 3 variables, and RecomputeFees runs
    // once for either mark, after both.
    if (m.table3 == kMarkChanged || m.itemMaterials == kMarkChanged) {
        hooks().AnalyseMainMaterials(ctx_);
        hooks().ComputeMaterials(ctx_, true);
        RenumberRows(6);
        RebuildVariables(gcbl::kTable4);
    }
    if (m.table3 == kMarkChanged) {
        RenumberRows(5);
        RebuildVariables(gcbl::kTable3);
        hooks().ComputeDispatchFee(ctx_);
    }
    // Item materials reach Table 2 through the Table 4 variables just rebuilt.
    if (m.table3 == kMarkChanged || m.itemMaterials == kMarkChanged)
        RecomputeFees();
    // For an audit variant the copy runs unless the next page is one of the Table 4 pages.
    if (ctx_.variant.isAudit() && next != EditorPage::Table4Domestic && next != EditorPage::Table4Imported)
        copyForAudit();
}

void CalcDriver::copyForAudit() {
    TDM& dm = ctx_.dm;
    Database& db = ctx_.db;
    // The submitting department picks the source: with 工程部, B1 rows of DepID 1 and B4_DY rows of
    // LYBZ 19; otherwise DepID 0 and LYBZ 0.
    const bool fromReview = ssbm_ == QStringLiteral("工程部");
    // Both copies share one AllOrNothing scope committed at the end. Each runs only while its
    // target is empty (no DepID 2 row, no LYBZ 29 row), so repeated leaves copy once.
    AllOrNothing tx(db);
    // Neither copy is limited to the open work: the audit starts from the whole project.
    if (dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B1 WHERE DepID=2"), {}, 0).toInt() == 0)
        dm.ExecSQL(db,
                   QStringLiteral(
                       "INSERT INTO B1(GCID,DepID,XH,BH,GCMC,GCFY,QTFY,YBF,AZSB,BAZSB,JZGCF,HJ,WBHJ,ZBKBF,"
                       "JSQLX,PX,LX,JSS) SELECT GCID,2,XH,BH,GCMC,GCFY,QTFY,YBF,AZSB,BAZSB,JZGCF,HJ,WBHJ,"
                       "ZBKBF,JSQLX,PX,LX,JSS FROM B1 WHERE DepID=?1 ORDER BY ID"),
                   {fromReview ? 1 : 0});
    // Table 4 comes from the results of the variant the audit receives (B4_DY keeps them by
    // LYBZ; B4.LYBZ only marks analysed lines), like Table 1 above.
    if (dm.ReadValue(db, QStringLiteral("SELECT count(*) FROM B4_DY WHERE LYBZ=29"), {}, 0).toInt() == 0) {
        // Every B4_DY column but ID and LYBZ is copied, quoted, so new rows get fresh IDs and LYBZ
        // 29; the same list serves the INSERT and the SELECT.
        QStringList columns;
        for (const QString& c : db.columnsOf(QStringLiteral("B4_DY")))
            if (c != QLatin1String("ID") && c != QLatin1String("LYBZ"))
                columns << quoteIdentifier(c);
        const QString list = columns.join(QLatin1Char(','));
        dm.ExecSQL(
            db,
            QStringLiteral("INSERT INTO B4_DY(%1,LYBZ) SELECT %1,29 FROM B4_DY WHERE LYBZ=?1 ORDER BY ID")
                .arg(list),
            {fromReview ? 19 : 0});
    }
    tx.commit();
}

void CalcDriver::leaveTable4(bool domestic) {
    hooks().closePage(ctx_, domestic ? EditorPage::Table4Domestic : EditorPage::Table4Imported);
    // The offset gives the XMLX codes checked: domestic 9, 19 and 29; imported 39, 49 and 59.
    const int base = domestic ? 0 : 30;
    auto missing = [&](int xmlx) {
        return ctx_.dm
                   .ReadValue(
                       ctx_.db,
                       QStringLiteral("SELECT count(*) FROM B4_DY WHERE GCID=?1 AND LYBZ=?2 AND XMLX=?3"),
                       {ctx_.gcid, ctx_.variant.LYBZ, xmlx}, 0)
                   .toInt() == 0;
    };
    // Each group missing for the current variant is computed on its own; uninstalled equipment
    // also needs the work's b4BAZSB parameter.
    if (missing(base + 9))
        hooks().ComputeMaterials(ctx_, domestic);
    if (missing(base + 19))
        hooks().ComputeInstalledEquipment(ctx_, domestic);
    if (workParameterFlag(ctx_.db, ctx_.gcid, QStringLiteral("b4BAZSB")) && missing(base + 29))
        hooks().ComputeUninstalledEquipment(ctx_, domestic);
    const PageMarks& m = ctx_.marks;
    // Either Table 4 mark renumbers the page left, rebuilds the Table 4 variables and runs the
    // whole fee chain.
    if (m.table4Domestic == kMarkChanged || m.table4Imported == kMarkChanged) {
        RenumberRows(domestic ? 6 : 7);
        RebuildVariables(gcbl::kTable4);
        RecomputeFees();
    }
}

void CalcDriver::OnEnterPage(EditorPage page) {
    if (loading_)
        return;
    // Every page is opened through the hook; only Table 3 goes on.
    hooks().openPage(ctx_, page);
    if (page != EditorPage::Table3)
        return;
    // A work without items gets its blank first line back (saving removes blank lines), so the
    // number can be typed at once.
    if (!numberPrefix_.isEmpty())
        seedNewWorkTable3(ctx_.dm, ctx_.db, ctx_.gcid, numberPrefix_);
    const double gczj =
        ctx_.dm.ReadValue(ctx_.db, QStringLiteral("SELECT GCZJ FROM JBXX WHERE ID=?1"), {ctx_.gcid}, 0.0)
            .toDouble();
    // Only a GCZJ of exactly -1 goes on; any other value, including the 0.0 default, returns. Then
    // Table 3 and Table 4 are computed under the wait window.
    if (gczj != -1)
        return;
    WaitScope wait(ctx_.dm.waitWindow(), kWaitImported);
    ComputeTable3Totals(ctx_);
    ComputeMachineTable(ctx_);
    ComputeInstrumentTable(ctx_);
    // Domestic is always computed; the loop stops before imported when b4YJQC is off, and
    // uninstalled equipment needs b4BAZSB.
    for (bool domestic : {true, false}) {
        if (!domestic && !ctx_.settings.b4YJQC)
            break;
        hooks().ComputeMaterials(ctx_, domestic);
        hooks().ComputeInstalledEquipment(ctx_, domestic);
        if (ctx_.settings.b4BAZSB)
            hooks().ComputeUninstalledEquipment(ctx_, domestic);
    }
}

void CalcDriver::ApplyWorkParameters(const IniFile& config, EditorPage shown) {
    if (loading_)
        return;
    // The settings held before the dialog are compared with those it stored; b4CCZLJ is outside
    // `changed` and only rewrites LY of matching B3Y_B rows below.
    const WorkSettings held = ctx_.settings;
    const WorkSettings now = WorkSettings::load(ctx_.db, ctx_.gcid);
    // 不安装设备 and 小型建筑工程费 decide columns of Table 1 too: switching them must reach the
    // figures at once, not at the next change of something else.
    const bool changed = held.b4YJQC != now.b4YJQC || held.b4HZLQZ != now.b4HZLQZ ||
                         held.b4FXZC != now.b4FXZC || held.b3XGRTZ != now.b3XGRTZ ||
                         held.b4GLDSB != now.b4GLDSB || held.b2KCGDL != now.b2KCGDL ||
                         held.b4BAZSB != now.b4BAZSB || held.b5XXJZF != now.b5XXJZF;
    ctx_.settings = now;
    // The marks are cleared below: what Table 3 still owes for typed entries runs first, and the
    // analysis reads the material quantities those computations give.
    const PageMarks& m = ctx_.marks;
    // Pending Table 3A work runs here only when a setting in `changed` moved.
    if (changed && m.table3A == kMarkChanged) {
        ComputeMachineTable(ctx_);
        ComputeInstrumentTable(ctx_);
    }
    // A b4FXZC change alone always reanalyses; other changes do so only with pending Table 3 or
    // item-material edits.
    if (held.b4FXZC != now.b4FXZC ||
        (changed && (m.table3 == kMarkChanged || m.itemMaterials == kMarkChanged)))
        hooks().AnalyseMainMaterials(ctx_);
    // Rows of CJLX 13 to 15 belonging to B3J items whose name contains 拆除(清理入库) get LY 30 with
    // b4CCZLJ on and 0 with it off.
    if (held.b4CCZLJ != now.b4CCZLJ)
        ctx_.dm.ExecSQL(
            ctx_.db,
            QStringLiteral("UPDATE B3Y_B SET LY=?2 WHERE GCID=?1 AND CJLX BETWEEN 13 AND 15 AND DEID IN "
                           "(SELECT ID FROM B3J WHERE GCID=?1 AND instr(XM,'拆除(清理入库)')>0)"),
            {ctx_.gcid, now.b4CCZLJ ? 30 : 0});
    // The Table 3 page is redrawn for b3XGRTZ only while it shows Table 3A.
    if (held.b3XGRTZ != now.b3XGRTZ && shown == EditorPage::Table3 && subPage_ == Table3SubPage::Table3A)
        hooks().refreshPage(ctx_, EditorPage::Table3);
    if (changed) {
        ComputeTable3Totals(ctx_);
        RebuildVariables(gcbl::kTable3);
        hooks().ComputeDispatchFee(ctx_);
        hooks().ComputeMaterials(ctx_, true);
        hooks().ComputeInstalledEquipment(ctx_, true);
        // Uninstalled equipment is computed only when b4BAZSB has just been switched on.
        if (now.b4BAZSB && !held.b4BAZSB)
            hooks().ComputeUninstalledEquipment(ctx_, true);
        RebuildVariables(gcbl::kTable4);
        RecomputeFees();
        // The basic information page is still to be left: a new work is seeded then.
        const int basicInfo = ctx_.marks.basicInfo;
        ctx_.marks.clearPages();
        ctx_.marks.basicInfo = basicInfo;
    }
    const bool printZero = config.boolValue(QStringLiteral("预览打印"), QStringLiteral("dyDYWL"), false);
    // All three kinds are renumbered when settings changed or dyDYWL differs from the held value,
    // which is stored first so the renumbering reads the new one.
    if (changed || printZero != ctx_.printZeroRows) {
        ctx_.printZeroRows = printZero;
        RenumberRows(5);
        RenumberRows(6);
        RenumberRows(7);
    }
    hooks().showImportedTable4(ctx_, now.b4YJQC);
    // Table 2 and Table 1 are redrawn only when a setting changed; other pages always are.
    if (changed || (shown != EditorPage::Table2 && shown != EditorPage::Table1))
        hooks().refreshPage(ctx_, shown);
}

void CalcDriver::PropagateVariantValues() {
    copyVariantsForward(ctx_.dm, ctx_.db, ctx_.p());
}

} // namespace quarno
