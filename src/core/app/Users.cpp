/*
 * Keeps the program's users in the management database's glYHGL table and checks logins against
 * it. Passwords are stored as "pbkdf2-sha256$iterations$salt$hash" with a Base64 salt and hash.
 * verifyPassword also accepts a value stored without that prefix, and login rewrites such a value
 * as a hash. login, and addUser or modifyUser when asked, clear the default flag MRYH on every
 * other user, and each change ends with writeBackManagement.
 */
#include "Users.h"

#include "Database.h"
#include "TDM.h"
#include "Upgrade.h"

#include <QDateTime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quarno {

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Returns 32 bytes of PBKDF2-HMAC-SHA256 over the UTF-8 password, or an empty array when OpenSSL
// fails, which callers treat as failure.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

QString now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Whether the version's upgrade tasks name the management database ("0").
bool managementTaskListed(TDM& dm, const QString& version) {
    // GXNR holds a comma-separated list of codes. For "2, 0,5" the trimmed " 0" matches and the
    // result is true; without the info database the result is false.
    Database* info = dm.softInfo();
    if (!info)
        return false;
    const QString tasks =
        info->scalar(QStringLiteral("select GXNR from Ver where BBH=?1"), {version}).toString();
    for (const QString& code : tasks.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (code.trimmed() == QLatin1String("0"))
            return true;
    return false;
}

} // namespace

bool isPasswordHash(const QString& stored) {
    return stored.startsWith(kScheme + QLatin1Char('$'));
}

QString hashPassword(const QString& password, int iterations) {
    // Iterations below 1 are raised to 1 so that the string always parses back in verifyPassword.
    // Each call draws a fresh 16-byte salt, so hashing the same password twice gives different
    // strings. A failing random source or derivation returns empty.
    iterations = qMax(iterations, 1);
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return {};
    const QByteArray hash = derive(password, salt, iterations);
    if (hash.isEmpty())
        return {};
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool verifyPassword(const QString& password, const QString& stored) {
    // A value without the "pbkdf2-sha256$" prefix is compared as plain text.
    if (!isPasswordHash(stored))
        return password == stored;
    const QStringList parts = stored.split(QLatin1Char('$'));
    // The stored string must split into exactly four parts, and an iteration count that is not a
    // positive integer rejects the password.
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, salt, iterations);
    // Lengths are compared first; CRYPTO_memcmp then compares the bytes in a time that does not
    // depend on where they differ.
    return !actual.isEmpty() && actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(actual.size())) == 0;
}

Users::Users(TDM& dm) : dm_(dm) {}

int Users::iterations() const {
    return dm_.secrets().kdfIterations;
}

QList<UserRow> Users::list() const {
    QList<UserRow> out;
    Database* ac = dm_.acSys();
    if (!ac)
        return out;
    const QueryResult r = ac->query(QStringLiteral("select ID,YHM,MM,CJRQ,MRYH from glYHGL order by ID"));
    for (const QVariantList& row : r.rows)
        out.append(
            {row[0].toInt(), row[1].toString(), row[2].toString(), row[3].toString(), row[4].toInt() != 0});
    return out;
}

int Users::defaultIndex(const QList<UserRow>& users) {
    // Returns the index of the last user marked as default, or -1 when no user is.
    int index = -1;
    for (int i = 0; i < users.size(); ++i)
        if (users[i].isDefault)
            index = i;
    return index;
}

bool Users::login(const QString& typedName, const QString& password) {
    Database* ac = dm_.acSys();
    UserPrompt* prompt = dm_.prompt();
    if (!ac)
        return false;
    const QString name = typedName.trimmed();
    const QList<UserRow> users = list();
    // With an empty user table, the first login creates that user as default with the typed
    // password. Otherwise the name must match a row exactly as typed or as trimmed, and the first
    // match wins.
    if (!users.isEmpty()) {
        const UserRow* found = nullptr;
        for (const UserRow& u : users)
            if (u.name == typedName || u.name == name) {
                found = &u;
                break;
            }
        if (!found) {
            prompt->info(QStringLiteral("系统中无［") + typedName + QStringLiteral("］用户名。"));
            return false;
        }
        if (!verifyPassword(password, found->password)) {
            prompt->info(QStringLiteral("密码不对。"));
            return false;
        }
        // A password kept in the clear by an older database is replaced by
        // its hash at the first login that proves it.
        if (!isPasswordHash(found->password))
            dm_.ExecSQL(*ac, QStringLiteral("update glYHGL set MM=?1 where ID=?2"),
                        {hashPassword(password, iterations()), found->id});
    } else {
        if (name.isEmpty()) {
            prompt->info(QStringLiteral("用户名不能为空。"));
            return false;
        }
        if (!dm_.ExecSQL(*ac, QStringLiteral("insert into glYHGL(YHM,MM,CJRQ,MRYH) values(?1,?2,?3,1)"),
                         {name, hashPassword(password, iterations()), now()}))
            return false;
    }
    dm_.userName = name;
    // The comparison YHM=?1 yields 1 for the logged-in user and 0 for every other row, so this one
    // statement moves the default flag.
    dm_.ExecSQL(*ac, QStringLiteral("update glYHGL set MRYH=(YHM=?1)"), {name});
    dm_.writeBackManagement();
    return true;
}

void Users::checkManagementVersion() {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    Upgrader upgrader(dm_);
    const QString version = TDM::GetFileVerSion();
    bool upgraded = false;
    const QueryResult rows = ac->query(QStringLiteral("select BBH from glVer"));
    // An empty glVer only gets the version recorded, with no upgrade. Otherwise the upgrade runs
    // and the version is recorded only when no stored version equals the program's and that
    // version's task list names the management database; when it does not, nothing is recorded.
    if (rows.rows.empty()) {
        upgrader.setManagementVersion();
    } else {
        bool current = false;
        for (const QVariantList& row : rows.rows)
            current = current || row[0].toString() == version;
        if (!current && managementTaskListed(dm_, version)) {
            upgraded = upgrader.UpgradeManageDBA(false);
            upgrader.setManagementVersion();
        }
    }
    // A database from before the discount bases existed.
    if (!upgraded && !dm_.acSys()->hasTable(QStringLiteral("glYHJS")))
        upgrader.UpgradeManageDBA(false);
}

void Users::makeOnlyDefault(int id) {
    if (Database* ac = dm_.acSys())
        dm_.ExecSQL(*ac, QStringLiteral("update glYHGL set MRYH=0 where MRYH and ID<>?1"), {id});
}

bool Users::addUser(const QString& typedName, const QString& password, const QString& confirm, bool isDefault,
                    int* newId) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QString name = typedName.trimmed();
    // The checks run in this order, and only the first failing one shows its message: empty name,
    // differing confirmation, existing name.
    if (name.isEmpty()) {
        dm_.prompt()->info(QStringLiteral("用户名不能为空。"));
        return false;
    }
    if (password != confirm) {
        dm_.prompt()->info(QStringLiteral("两次密码不一致。"));
        return false;
    }
    if (ac->scalar(QStringLiteral("select count(1) from glYHGL where YHM=?1"), {name}, 0).toInt() > 0) {
        dm_.prompt()->info(QStringLiteral("用户［") + name + QStringLiteral("］已经存在。"));
        return false;
    }
    if (!dm_.ExecSQL(*ac, QStringLiteral("insert into glYHGL(YHM,MM,CJRQ,MRYH) values(?1,?2,?3,?4)"),
                     {name, hashPassword(password, iterations()), now(), isDefault ? 1 : 0}))
        return false;
    // The ID comes from the insert just run; it is the row that makeOnlyDefault keeps as default
    // and the value newId receives.
    const int id = int(ac->lastInsertId());
    if (isDefault)
        makeOnlyDefault(id);
    if (newId)
        *newId = id;
    dm_.writeBackManagement();
    return true;
}

bool Users::modifyUser(int id, const QString& typedName, const QString& oldPassword, const QString& password,
                       const QString& confirm, bool isDefault) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QString stored = ac->scalar(QStringLiteral("select MM from glYHGL where ID=?1"), {id}).toString();
    // The old password must match before the new fields are checked. The new password is hashed
    // again with a fresh salt even when it is unchanged.
    if (!verifyPassword(oldPassword, stored)) {
        dm_.prompt()->info(QStringLiteral("原始密码不对。"));
        return false;
    }
    if (password != confirm) {
        dm_.prompt()->info(QStringLiteral("两次密码不一致。"));
        return false;
    }
    const QString name = typedName.trimmed();
    if (name.isEmpty()) {
        dm_.prompt()->info(QStringLiteral("用户名不能为空。"));
        return false;
    }
    // The name check skips the user's own row, so keeping the same name passes.
    if (ac->scalar(QStringLiteral("select count(1) from glYHGL where YHM=?1 and ID<>?2"), {name, id}, 0)
            .toInt() > 0) {
        dm_.prompt()->info(QStringLiteral("用户［") + name + QStringLiteral("］已经存在。"));
        return false;
    }
    if (!dm_.ExecSQL(*ac, QStringLiteral("update glYHGL set YHM=?1,MM=?2,MRYH=?3 where ID=?4"),
                     {name, hashPassword(password, iterations()), isDefault ? 1 : 0, id}))
        return false;
    if (isDefault)
        makeOnlyDefault(id);
    dm_.writeBackManagement();
    return true;
}

bool Users::deleteUser(int id) {
    Database* ac = dm_.acSys();
    if (!ac)
        return false;
    const QueryResult r = ac->query(QStringLiteral("select YHM,MRYH from glYHGL where ID=?1"), {id});
    // An unknown ID fails without a message.
    if (r.rows.empty())
        return false;
    if (r.rows[0][1].toInt() != 0) {
        dm_.prompt()->info(QStringLiteral("不能删除默认用户。"));
        return false;
    }
    const QString name = r.rows[0][0].toString();
    if (dm_.prompt()->question(QStringLiteral("确实要删除用户“") + name + QStringLiteral("”吗？"),
                               Answer::No) != Answer::Yes)
        return false;
    const bool deleted = dm_.ExecSQL(*ac, QStringLiteral("delete from glYHGL where ID=?1"), {id});
    // The management database is written back even when the delete failed.
    dm_.writeBackManagement();
    return deleted;
}

} // namespace quarno
