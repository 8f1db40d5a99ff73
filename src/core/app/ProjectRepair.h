#pragma once

#include <QString>

namespace quarno {

class TDM;

// "修复项目文件": deciphers a stored project file and writes the working
// copy straight back with move, which compacts the database. Shows
// "项目文件不存在。", "修复成功。" or "修复失败。"; a file that cannot be
// deciphered is left untouched. Returns whether the file was rewritten.
bool repairProjectFile(TDM& dm, const QString& path);

} // namespace quarno
