// The .xls reader, through libfreexl (BIFF 2 to 8). It gives dates, date-times and times already
// as "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" and "hh:mm:ss".
//
// libfreexl 1.0.6 corrupts memory on some damaged files (found by the fuzz test: a stray free
// inside freexl_open). A crash there would take the user's open budget with it, so on POSIX
// systems libfreexl runs in a forked child that only calls libfreexl and write(); the parent
// reads the cells from a pipe with a cap and a deadline, and a child that dies is a damaged file.

#include "SheetReaderInternal.h"

#include <QFile>

#include <freexl.h>

#include <cstring>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quarno::sheets::detail {

namespace {

struct FreexlHandle {
    const void* handle = nullptr;
    // freexl asks to be closed even after a failed open.
    ~FreexlHandle() {
        if (handle)
            freexl_close(handle);
    }
};

// The stream between the libfreexl side and the reader: a status byte, then per sheet 'S' and
// its name, per cell 'C', row, column, type and value; 'E' ends it.
enum Status : char { StatusOk = 0, StatusProtected = 1, StatusDamaged = 2 };

using Sink = std::function<bool(const char*, size_t)>;

bool putBytes(const Sink& sink, const void* data, size_t size) {
    return sink(static_cast<const char*>(data), size);
}

template <typename T> bool put(const Sink& sink, T value) {
    return putBytes(sink, &value, sizeof value);
}

bool putText(const Sink& sink, const char* text) {
    const quint32 length = text ? quint32(std::strlen(text)) : 0;
    return put(sink, length) && (length == 0 || putBytes(sink, text, length));
}

// Runs libfreexl on the file and writes what it reads to the sink. Uses no Qt and allocates
// only inside libfreexl, so that it is safe in a forked child.
void freexlToSink(const char* path, const Sink& sink) {
    FreexlHandle xls;
    const int rc = freexl_open(path, &xls.handle);
    unsigned int password = 0;
    // A protected workbook may open (its cells then read as garbage) or fail; either way the flag
    // tells the user what is wrong.
    if (xls.handle && freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED) {
        put(sink, char(StatusProtected));
        return;
    }
    unsigned int sheetCount = 0;
    if (rc != FREEXL_OK || freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK) {
        put(sink, char(StatusDamaged));
        return;
    }
    if (!put(sink, char(StatusOk)))
        return;
    for (unsigned int index = 0; index < sheetCount && index < 65535; ++index) {
        const char* name = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_get_worksheet_name(xls.handle, static_cast<unsigned short>(index), &name) != FREEXL_OK ||
            freexl_select_active_worksheet(xls.handle, static_cast<unsigned short>(index)) != FREEXL_OK ||
            freexl_worksheet_dimensions(xls.handle, &rows, &columns) != FREEXL_OK) {
            put(sink, 'D');
            return;
        }
        if (!put(sink, 'S') || !putText(sink, name))
            return;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK) {
                    put(sink, 'D');
                    return;
                }
                if (cell.type == FREEXL_CELL_NULL)
                    continue;
                if (!put(sink, 'C') || !put(sink, quint32(r)) || !put(sink, quint16(c)) ||
                    !put(sink, quint8(cell.type)))
                    return;
                bool ok = true;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    ok = put(sink, qint32(cell.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    ok = put(sink, cell.value.double_value);
                    break;
                default:
                    ok = putText(sink, cell.value.text_value);
                    break;
                }
                if (!ok)
                    return;
            }
        }
    }
    put(sink, 'E');
}

enum class Fetch { Ok, TooLarge, Failed };

Fetch fetchInProcess(const QByteArray& encoded, qint64 cap, QByteArray& stream) {
    bool over = false;
    freexlToSink(encoded.constData(), [&](const char* data, size_t size) {
        if (stream.size() + qint64(size) > cap) {
            over = true;
            return false;
        }
        stream.append(data, qsizetype(size));
        return true;
    });
    return over ? Fetch::TooLarge : Fetch::Ok;
}

// The stream of freexlToSink, at most `cap` bytes of it.
Fetch fetchFreexl(const QString& path, qint64 cap, QByteArray& stream) {
    const QByteArray encoded = QFile::encodeName(path);
#ifdef Q_OS_UNIX
    int fds[2];
    // Close-on-exec, so that a program another thread starts meanwhile cannot hold the pipe open.
#ifdef Q_OS_LINUX
    if (pipe2(fds, O_CLOEXEC) != 0)
#else
    if (pipe(fds) != 0)
#endif
        return fetchInProcess(encoded, cap, stream);
    const pid_t pid = fork();
    if (pid < 0) { // no memory or processes left for a child: read here rather than refuse the file
        close(fds[0]);
        close(fds[1]);
        return fetchInProcess(encoded, cap, stream);
    }
    if (pid == 0) {
        close(fds[0]);
        const int out = fds[1];
        freexlToSink(encoded.constData(), [out](const char* data, size_t size) {
            while (size > 0) {
                const ssize_t n = write(out, data, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                data += n;
                size -= size_t(n);
            }
            return true;
        });
        _exit(0);
    }
    close(fds[1]);
    Fetch result = Fetch::Ok;
    char buffer[1 << 16];
    // A hung child is given up on after two minutes of silence.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 120000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result = Fetch::Failed;
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (stream.size() + n > cap) {
            result = Fetch::TooLarge;
            break;
        }
        stream.append(buffer, qsizetype(n));
    }
    close(fds[0]);
    if (result != Fetch::Ok)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (result == Fetch::Ok && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        result = Fetch::Failed;
    return result;
#else
    return fetchInProcess(encoded, cap, stream);
#endif
}

class StreamReader {
public:
    explicit StreamReader(const QByteArray& bytes) : bytes_(bytes) {}
    template <typename T> bool get(T& value) {
        if (at_ + qsizetype(sizeof value) > bytes_.size())
            return false;
        std::memcpy(&value, bytes_.constData() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool getText(QString& text) {
        quint32 length = 0;
        if (!get(length) || at_ + qint64(length) > bytes_.size())
            return false;
        text = QString::fromUtf8(bytes_.constData() + at_, qsizetype(length));
        at_ += length;
        return true;
    }

private:
    const QByteArray& bytes_;
    qsizetype at_ = 0;
};

} // namespace

bool readXls(const QString& path, Workbook& out, QString* error, const ReadLimits& limits) {
    const auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return fail(msgCannotOpen(path));
    if (probe.size() > limits.maxUnpackedBytes)
        return fail(msgTooLarge(path, limits.maxUnpackedBytes));
    const QList<BiffSheetExtras> extras = scanBiffExtras(probe.readAll());
    probe.close();

    QByteArray stream;
    switch (fetchFreexl(path, limits.maxUnpackedBytes, stream)) {
    case Fetch::Ok:
        break;
    case Fetch::TooLarge:
        return fail(msgTooLarge(path, limits.maxUnpackedBytes));
    case Fetch::Failed:
        return fail(msgDamaged(path));
    }
    StreamReader in(stream);
    char status = StatusDamaged;
    if (!in.get(status) || status == StatusDamaged)
        return fail(msgDamaged(path));
    if (status == StatusProtected)
        return fail(msgProtected(path));

    int index = -1;
    std::optional<SheetBuilder> builder;
    // Formula results, booleans and errors are added last, so they win over what libfreexl made
    // of the same cells.
    const auto finishSheet = [&]() {
        if (!builder)
            return true;
        if (index < extras.size() && extras[index].name == builder->name()) {
            for (auto it = extras[index].cells.cbegin(); it != extras[index].cells.cend(); ++it)
                if (!builder->add(qint64(it.key() >> 16), qint64(it.key() & 0xFFFF), it.value(), error))
                    return false;
            for (const auto& m : extras[index].merges)
                builder->addMerge(m.row1, m.col1, m.row2, m.col2);
        }
        Sheet sheet;
        if (!builder->finish(sheet, path, error))
            return false;
        out.sheets.append(std::move(sheet));
        return true;
    };
    for (;;) {
        char tag = 0;
        if (!in.get(tag) || tag == 'D')
            return fail(msgDamaged(path));
        if (tag == 'E')
            break;
        if (tag == 'S') {
            if (!finishSheet())
                return false;
            QString name;
            if (!in.getText(name))
                return fail(msgDamaged(path));
            ++index;
            builder.emplace(name, limits);
            continue;
        }
        quint32 row = 0;
        quint16 col = 0;
        quint8 type = 0;
        if (tag != 'C' || !builder || !in.get(row) || !in.get(col) || !in.get(type))
            return fail(msgDamaged(path));
        QString text;
        bool ok = true;
        if (type == FREEXL_CELL_INT) {
            qint32 value = 0;
            ok = in.get(value);
            text = QString::number(value);
        } else if (type == FREEXL_CELL_DOUBLE) {
            double value = 0;
            ok = in.get(value);
            text = plainNumber(value);
        } else {
            ok = in.getText(text);
        }
        if (!ok)
            return fail(msgDamaged(path));
        if (!builder->add(row, col, std::move(text), error))
            return false;
    }
    return finishSheet();
}

} // namespace quarno::sheets::detail
