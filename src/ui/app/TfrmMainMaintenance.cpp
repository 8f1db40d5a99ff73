// The library maintenance commands of the main window ("数据维护(D)"). Each opens its window
// modally; the windows work on working copies of the libraries and templates, so projects that
// are open keep their own copies and see the changes when they are opened again.
#include "TfrmMain.h"
#include "TfrmWHDE.h"
#include "TfrmWHSBCL.h"

#include "ProjectSession.h"
#include "TfrmWHB.h"
#include "TfrmWHCJ.h"

namespace quarno::ui {

// ---------------------------------------------------------------------------------------------
// "维护设备材料库": the equipment and material libraries.
// ---------------------------------------------------------------------------------------------
void TfrmMain::materialLibrariesCommand() {
    TfrmWHSBCL dialog(dm_, this);
    dialog.exec();
}

// ---------------------------------------------------------------------------------------------
// "维护定额库": the quota library (volumes, chapters, items, their lines and notes, adjustment
// rules).
// ---------------------------------------------------------------------------------------------
void TfrmMain::quotaLibraryCommand() {
    TfrmWHDE window(dm_, this);
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
    window.exec();
}

// ---------------------------------------------------------------------------------------------
// "维护材机库": the library's catalogue of materials, machines and instruments.
// ---------------------------------------------------------------------------------------------
void TfrmMain::resourceCatalogueCommand() {
    TfrmWHCJ window(dm_, ProjectSession::quotaLibraryFile(dm_), this);
    window.exec();
}

// ---------------------------------------------------------------------------------------------
// "维护表二" and "维护表五": the fee templates new works take their Table 2 and Table 5 rows from,
// and the rate tables of the quota library the fee formulas use.
// ---------------------------------------------------------------------------------------------
void TfrmMain::table2TemplatesCommand() {
    TfrmWHB window(dm_, FeeTemplateKind::Table2, ProjectSession::quotaLibraryFile(dm_), this);
    window.exec();
}

void TfrmMain::table5TemplatesCommand() {
    TfrmWHB window(dm_, FeeTemplateKind::Table5, ProjectSession::quotaLibraryFile(dm_), this);
    window.exec();
}

} // namespace quarno::ui
