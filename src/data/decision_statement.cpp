/*
 * Calls the access procedure directly through the Firebird client API, on the attachment a Qt
 * connection already holds. Attaching borrows that handle, learns its character set and allocates
 * the statements; each run then binds the inputs, opens a transaction, recompiles the call if the
 * procedures changed, executes it, reads the outputs and commits. A run starts read-only and is
 * repeated read-write only when the procedure tried to write. The statements belong to the
 * borrowed attachment, so reset must come before the Qt connection is closed or reopened.
 */
#include "data/decision_statement.h"

#include <ibase.h>

#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTime>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/log_line.h"
#include "common/win1252.h"
#include "data/db_helpers.h"

namespace zelvar {

namespace {

constexpr char kCall[] = "EXECUTE PROCEDURE SP_LIBERA_ACESSO_PEDESTRE(?, ?, ?, ?, ?, ?, ?, ?)";
// Must equal the number of markers in the call and the indexes 0 to 7 that bind fills.
constexpr int kInputs = 8;
// Every change of a procedure (created, altered, dropped) changes one of the two: a row
// more or less, or a row version newer than any before.
constexpr char kProcedures[] = "SELECT COUNT(*), MAX(RDB$RECORD_VERSION) FROM RDB$PROCEDURES";
// Firebird's numbers of the two Unicode character sets.
constexpr short kUnicodeFss = 3;
constexpr short kUtf8 = 4;
// Read committed, waiting on locks, as every transaction of the server; the read-only one
// writes nothing when it ends.
const char kReadOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                          isc_tpb_rec_version, isc_tpb_wait};
const char kReadWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                           isc_tpb_rec_version, isc_tpb_wait};

// Each fb_interpret call yields one message and moves the pointer on, until it returns 0 at the
// end of the vector; the pieces are joined with blanks.
QString statusText(const ISC_STATUS* status) {
    QStringList parts;
    const ISC_STATUS* at = status;
    char buffer[512];
    while (fb_interpret(buffer, sizeof buffer, &at) > 0) parts << QString::fromLocal8Bit(buffer);
    return libraryText(u"Firebird", parts.join(QLatin1Char(' ')));
}

// The procedure tried to write in the read-only transaction.
bool wroteInReadOnly(const ISC_STATUS* status) {
    // The status vector is a run of tagged entries: a tag and one value, except a counted string,
    // which has two values. Stepping by the right width keeps a value from being mistaken for a
    // tag.
    for (const ISC_STATUS* at = status; *at != isc_arg_end;) {
        const ISC_STATUS kind = *at++;
        if (kind == isc_arg_gds && *at == isc_read_only_trans) return true;
        if (kind == isc_arg_cstring) ++at;  // a length, then the text
        ++at;
    }
    return false;
}

// Zeroed memory from calloc, so the owner must release it with std::free. sqln is the capacity in
// columns; sqld, the number in use, stays 0 until a prepare, a describe or the caller sets it.
XSQLDA* newDescriptor(int count) {
    auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count)));
    da->version = SQLDA_VERSION1;
    da->sqln = short(count);
    return da;
}

}  // namespace

// Owns the two statements, the descriptors and every buffer the descriptors point into. The
// database handle is only borrowed and is never detached here.
struct DecisionStatement::Handles {
    isc_db_handle db = 0;
    isc_stmt_handle stmt = 0;
    // Whether the procedures changed since the call was compiled: how many there are and
    // the newest version of their rows.
    isc_stmt_handle check = 0;
    XSQLDA* checkOut = nullptr;
    ISC_INT64 checkData[2] = {0, 0};
    short checkNull[2] = {0, 0};
    bool compiled = false;
    ISC_INT64 compiledFor[2] = {-1, -1};
    XSQLDA* in = nullptr;
    XSQLDA* out = nullptr;
    // One buffer per output column. The descriptor keeps raw pointers into these and into outNull,
    // so both may be resized only where compile sets the pointers again.
    std::vector<std::vector<char>> outData;
    std::vector<short> outNull;
    // The inputs' bytes, as the client hands them over: only as long as each value.
    std::vector<QByteArray> texts;
    // The attachment's character set: texts travel in it both ways.
    short charset = 0;
    bool utf8 = false;
    ISC_TIMESTAMP when{};
    short terminal = 0;
    short canal = 0;
    std::vector<short> inNull;

    ~Handles() {
        ISC_STATUS_ARRAY status;
        if (stmt) isc_dsql_free_statement(status, &stmt, DSQL_drop);
        if (check) isc_dsql_free_statement(status, &check, DSQL_drop);
        std::free(in);
        std::free(out);
        std::free(checkOut);
    }

    // Looks an output up by its column alias. A null, an unknown name and an unhandled type all
    // give an invalid QVariant; compile rules out the unknown names beforehand.
    QVariant value(const char* name) const {
        for (int i = 0; i < out->sqld; ++i) {
            const XSQLVAR& v = out->sqlvar[i];
            // The alias is counted, not zero-terminated, so the lengths must match as well;
            // otherwise an alias that is merely the beginning of the name would be accepted.
            if (qstrncmp(v.aliasname, name, v.aliasname_length) != 0 ||
                int(std::strlen(name)) != v.aliasname_length)
                continue;
            // The low bit of sqltype marks a nullable column; only then is the indicator read, and
            // a negative one means null.
            if ((v.sqltype & 1) && *v.sqlind < 0) return {};
            const char* data = v.sqldata;
            switch (v.sqltype & ~1) {
                case SQL_VARYING: {
                    short length = 0;
                    // A varying text starts with its length in two bytes. The values are copied
                    // out with memcpy because a char buffer promises no alignment for wider types.
                    std::memcpy(&length, data, sizeof length);
                    return decode(QByteArray(data + sizeof length, length));
                }
                case SQL_TEXT:
                    // A fixed-length text comes at its full declared length, trailing blanks
                    // included.
                    return decode(QByteArray(data, v.sqllen));
                case SQL_SHORT: {
                    short n = 0;
                    std::memcpy(&n, data, sizeof n);
                    return int(n);
                }
                case SQL_LONG: {
                    ISC_LONG n = 0;
                    std::memcpy(&n, data, sizeof n);
                    return int(n);
                }
                case SQL_INT64: {
                    ISC_INT64 n = 0;
                    std::memcpy(&n, data, sizeof n);
                    return qlonglong(n);
                }
                default:
                    return {};
            }
        }
        return {};
    }

    QString decode(const QByteArray& bytes) const {
        return utf8 ? QString::fromUtf8(bytes) : fromWin1252(bytes);
    }
    QByteArray encode(const QString& text) const { return utf8 ? text.toUtf8() : toWin1252(text); }

    bool hasOutput(const char* name) const {
        for (int i = 0; i < out->sqld; ++i) {
            const XSQLVAR& v = out->sqlvar[i];
            if (int(std::strlen(name)) == v.aliasname_length &&
                qstrncmp(v.aliasname, name, v.aliasname_length) == 0)
                return true;
        }
        return false;
    }

    // Lays the text out as a two-byte length followed by its bytes. "S" takes 3 bytes with length
    // 1; an empty text also takes 3, with length 0, because the declared size is kept at 1 or
    // more. Anything beyond 32765 bytes is cut so that the length fits a short.
    void bindText(int i, const QByteArray& bytes, bool null = false) {
        const short length = short(qMin<qsizetype>(bytes.size(), SHRT_MAX - 2));
        QByteArray& buffer = texts[size_t(i)];
        buffer.resize(sizeof length + qMax<short>(1, length));
        std::memcpy(buffer.data(), &length, sizeof length);
        std::memcpy(buffer.data() + sizeof length, bytes.constData(), size_t(length));
        XSQLVAR& v = in->sqlvar[i];
        v.sqltype = SQL_VARYING + 1;
        v.sqlsubtype = charset;
        v.sqllen = qMax<short>(1, length);
        v.sqldata = buffer.data();
        inNull[size_t(i)] = null ? -1 : 0;
        v.sqlind = &inNull[size_t(i)];
    }

    // Stores the pointer, not the number, so the target must outlive the execute call; that is why
    // terminal and canal are members rather than locals.
    void bindShort(int i, short* n) {
        XSQLVAR& v = in->sqlvar[i];
        v.sqltype = SQL_SHORT + 1;
        v.sqllen = sizeof(short);
        v.sqldata = reinterpret_cast<char*>(n);
        inNull[size_t(i)] = 0;
        v.sqlind = &inNull[size_t(i)];
    }

    void bind(const LiberaAcessoEntrada& e) {
        bindText(0, encode(PreencheNumCracha(e.cracha)));
        bindText(1, encode(e.sentido.toUpper()));
        XSQLVAR& at = in->sqlvar[2];
        at.sqltype = SQL_TIMESTAMP + 1;
        at.sqllen = sizeof(ISC_TIMESTAMP);
        at.sqldata = reinterpret_cast<char*>(&when);
        inNull[2] = e.horarioPassagem.isValid() ? 0 : -1;
        if (e.horarioPassagem.isValid()) {
            // Firebird counts days from 17 November 1858 and time in tenths of a millisecond: one
            // second past midnight on 18 November 1858 becomes date 1, time 10000.
            when.timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(e.horarioPassagem.date()));
            when.timestamp_time = ISC_TIME(e.horarioPassagem.time().msecsSinceStartOfDay() * 10);
        }
        at.sqlind = &inNull[2];
        terminal = short(e.terminal);
        bindShort(3, &terminal);
        // An empty typed password is sent as null, not as an empty text.
        bindText(4, encode(e.senhaDigitada), e.senhaDigitada.isEmpty());
        bindText(5, e.aguardandoSenha ? "S" : "N");
        bindText(6, e.reteu ? "S" : "N");
        canal = short(e.canalLeitor);
        bindShort(7, &canal);
    }

    // Compiles the call in `tr` and lays its outputs out; false with the reason in
    // `error` (the status, or an output the procedure lacks).
    bool compile(isc_tr_handle* tr, ISC_STATUS* status, QString* error) {
        if (isc_dsql_prepare(status, tr, &stmt, 0, kCall, SQL_DIALECT_V6, out)) {
            *error = statusText(status);
            return false;
        }
        // The descriptor was too small, and sqld tells the size needed: with 20 outputs and room
        // for 16, a descriptor for 20 replaces it and the statement is described again. The larger
        // one is kept for later compiles.
        if (out->sqld > out->sqln) {
            const short wanted = out->sqld;
            std::free(out);
            out = newDescriptor(wanted);
            if (isc_dsql_describe(status, &stmt, SQLDA_VERSION1, out)) {
                *error = statusText(status);
                return false;
            }
        }
        outData.resize(size_t(out->sqld));
        outNull.resize(size_t(out->sqld));
        for (int i = 0; i < out->sqld; ++i) {
            XSQLVAR& v = out->sqlvar[i];
            // The two extra bytes hold the length prefix of a varying text, which sqllen leaves
            // out: a 10-byte column needs 12.
            outData[size_t(i)].assign(size_t(v.sqllen) + sizeof(short), 0);
            v.sqldata = outData[size_t(i)].data();
            v.sqlind = &outNull[size_t(i)];
        }
        for (const char* name : kSaidasLiberaAcesso) {
            if (!hasOutput(name)) {
                *error = QStringLiteral("saída %1 ausente").arg(QLatin1String(name));
                return false;
            }
        }
        return true;
    }

    // Compiles the call again in `tr` when a procedure was created, changed or dropped
    // since it was compiled (or never was): the procedure's own rules, or those of one it
    // calls, count from the next read on. The look-up itself is compiled once.
    bool fresh(isc_tr_handle* tr, ISC_STATUS* status, QString* error) {
        if (!checkOut) {
            checkOut = newDescriptor(2);
            if (isc_dsql_prepare(status, tr, &check, 0, kProcedures, SQL_DIALECT_V6, checkOut) ||
                checkOut->sqld != 2) {
                *error = statusText(status);
                std::free(checkOut);
                // Back to null, so the next call prepares the look-up again instead of executing a
                // statement that never compiled.
                checkOut = nullptr;
                return false;
            }
            for (int i = 0; i < 2; ++i) {
                XSQLVAR& v = checkOut->sqlvar[i];
                // Both columns are requested as 64-bit integers whatever type the server reports,
                // so they can land directly in checkData.
                v.sqltype = SQL_INT64 + 1;
                v.sqlscale = 0;
                v.sqllen = sizeof(ISC_INT64);
                v.sqldata = reinterpret_cast<char*>(&checkData[i]);
                v.sqlind = &checkNull[i];
            }
        }
        if (isc_dsql_execute2(status, tr, &check, SQLDA_VERSION1, nullptr, checkOut)) {
            *error = statusText(status);
            return false;
        }
        // Null counts as 0. If the call was compiled for {12, 40} and the look-up now gives {12,
        // 41}, the pair differs and the call is compiled again.
        const ISC_INT64 now[2] = {checkNull[0] ? 0 : checkData[0], checkNull[1] ? 0 : checkData[1]};
        if (compiled && now[0] == compiledFor[0] && now[1] == compiledFor[1]) return true;
        compiled = compile(tr, status, error);
        // Recorded only after a successful compile; a failed one leaves compiled false, so the
        // next call tries again.
        if (compiled) std::copy(now, now + 2, compiledFor);
        return compiled;
    }

    // One call in a transaction of `tpb`; the transaction is left open on success, undone
    // on failure.
    bool execute(isc_tr_handle* tr, const char* tpb, short tpbLength, ISC_STATUS* status,
                 QString* error) {
        if (isc_start_transaction(status, tr, 1, &db, tpbLength, tpb)) {
            *error = statusText(status);
            return false;
        }
        if (fresh(tr, status, error) &&
            !isc_dsql_execute2(status, tr, &stmt, SQLDA_VERSION1, in, out))
            return true;
        // fresh has already given its own reason if it failed; an empty text means the procedure
        // call itself failed and the status holds why.
        if (error->isEmpty()) *error = statusText(status);
        // The rollback gets a status vector of its own, because run still inspects the original
        // failure to decide whether to repeat the call read-write.
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, tr);
        return false;
    }
};

DecisionStatement::DecisionStatement() = default;
DecisionStatement::~DecisionStatement() = default;

bool DecisionStatement::attached() const {
    return h_ != nullptr;
}

void DecisionStatement::reset() {
    h_.reset();
}

bool DecisionStatement::attach(const QSqlDatabase& db, QString* error) {
    // The old statements go first, and the new handles are installed only once everything has
    // succeeded, so a failed attach leaves the object detached.
    reset();
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    // A closed connection or a missing driver gives an invalid variant, which fails this same type
    // check.
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>()) {
        if (error) *error = QStringLiteral("conexão sem acesso ao cliente do Firebird");
        return false;
    }
    auto h = std::make_unique<Handles>();
    h->db = handle.value<isc_db_handle>();
    {
        // Whatever the driver asked for when it attached: its texts are ours.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT MON$CHARACTER_SET_ID FROM MON$ATTACHMENTS "
                                   "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION")) ||
            !q.next()) {
            if (error) *error = databaseErrorText(q.lastError());
            return false;
        }
        h->charset = short(q.value(0).toInt());
        // Both Unicode sets are converted as UTF-8; any other character set is treated as
        // Windows-1252.
        h->utf8 = h->charset == kUtf8 || h->charset == kUnicodeFss;
    }
    ISC_STATUS_ARRAY status;
    if (isc_dsql_allocate_statement(status, &h->db, &h->stmt) ||
        isc_dsql_allocate_statement(status, &h->db, &h->check)) {
        if (error) *error = statusText(status);
        return false;
    }
    h->out = newDescriptor(16);
    h->in = newDescriptor(kInputs);
    // Set by hand, since the inputs are never described by the server: bind supplies their types
    // itself.
    h->in->sqld = kInputs;
    h->texts.resize(kInputs);
    h->inNull.resize(kInputs);
    h_ = std::move(h);
    return true;
}

quint8 DecisionStatement::run(const LiberaAcessoEntrada& in, LiberaAcessoSaida& out, QString* error,
                              const std::function<bool()>& commitWanted) {
    // Cleared before anything can fail, so that no text of an earlier decision is left beside a
    // failure.
    out.tipoPedestre.clear();
    out.tipoAcesso.clear();
    out.sentidoDedutivo.clear();
    out.liberadoMestre.clear();
    if (!h_) {
        if (error) *error = QStringLiteral("banco de dados desconectado");
        return kResultadoFalhaAcesso;
    }
    Handles& h = *h_;
    h.bind(in);
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    QString why;
    bool ok = h.execute(&tr, kReadOnly, short(sizeof kReadOnly), status, &why);
    // Nothing was written: the call is made again where it may write.
    if (!ok && wroteInReadOnly(status)) {
        // execute writes the status text only into an empty string, so the reason of the read-only
        // attempt must not linger.
        why.clear();
        ok = h.execute(&tr, kReadWrite, short(sizeof kReadWrite), status, &why);
    }
    if (!ok) {
        if (error) *error = why;
        return kResultadoFalhaAcesso;
    }
    int resultado = 0;
    const bool definido =
        lerSaidaLiberaAcesso([&h](const char* name) { return h.value(name); }, in, out, &resultado);
    // Asked as late as possible, just before the commit, so a decision given up meanwhile leaves
    // nothing written. Without a callback the commit goes ahead.
    if (commitWanted && !commitWanted()) {
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        if (error) *error = QStringLiteral("decisão abandonada");
        return kResultadoFalhaAcesso;
    }
    if (isc_commit_transaction(status, &tr)) {
        // The reason is read first; a failed commit leaves the transaction open, so it is rolled
        // back.
        if (error) *error = statusText(status);
        ISC_STATUS_ARRAY ignored;
        isc_rollback_transaction(ignored, &tr);
        return kResultadoFalhaAcesso;
    }
    // Reported only after the commit, so whatever the procedure wrote stays even though its result
    // was null.
    if (!definido) {
        if (error) *error = QStringLiteral("RESULTADO nulo");
        return kResultadoFalhaAcesso;
    }
    // Only the low byte is kept: 257 becomes 1 and -1 becomes 255. The result may equal the
    // failure code without an error, so callers also look at the error text.
    return quint8(resultado & 0xFF);
}

}  // namespace zelvar
