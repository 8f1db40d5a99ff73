#pragma once

#include <QList>
#include <QString>

namespace quarno {

class TDM;

// Passwords are kept as salted PBKDF2-HMAC-SHA256 hashes in the form
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>"; the clear text is
// never stored.
QString hashPassword(const QString& password, int iterations);
// Whether `password` matches `stored`. A stored text that is not a hash (a
// database from before hashing) is compared exactly.
bool verifyPassword(const QString& password, const QString& stored);
bool isPasswordHash(const QString& stored);

// One row of glYHGL.
struct UserRow {
    int id = 0;
    QString name;
    QString password; // the stored hash
    QString created;  // "YYYY-MM-DD hh:mm:ss"
    bool isDefault = false;
};

// The users of the management database (glYHGL), the login and the user
// dialog's rules. Every message goes through the data module's prompt.
class Users {
public:
    explicit Users(TDM& dm);

    // What the user list shows instead of a password.
    static QString passwordMask() { return QStringLiteral("******"); }

    QList<UserRow> list() const;
    // Index in list() of the last default user, -1 when none.
    static int defaultIndex(const QList<UserRow>& users);

    // The login's checks. `name` is what the user-name box holds (empty
    // while it shows its hint). With users the name must exist with this
    // exact letter case and the password must match; without users a
    // non-blank name creates the first user. On success the trimmed name
    // becomes the data module's user and the only default user.
    bool login(const QString& name, const QString& password);

    // The management-database version bookkeeping of the login.
    void checkManagementVersion();

    // The user dialog. Each returns whether the row was written; failures
    // have been shown.
    bool addUser(const QString& name, const QString& password, const QString& confirm, bool isDefault,
                 int* newId = nullptr);
    bool modifyUser(int id, const QString& name, const QString& oldPassword, const QString& password,
                    const QString& confirm, bool isDefault);
    // Asks first; the default user cannot be deleted.
    bool deleteUser(int id);

    // Iterations of newly made hashes: the installation's key-derivation
    // count (tests run with a small one).
    int iterations() const;

private:
    void makeOnlyDefault(int id);
    TDM& dm_;
};

} // namespace quarno
