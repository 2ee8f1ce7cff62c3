#include "database/InterrupcaoNativa.h"

#include "database/FirebirdCliente.h"

#include <QByteArray>
#include <QLibrary>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QVariant>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#ifdef Q_OS_WIN
#include <winsock2.h>
#define DRAVOLEN_CLIENTE_API __stdcall
#else
#include <sys/socket.h>
#define DRAVOLEN_CLIENTE_API
#endif

Q_DECLARE_LOGGING_CATEGORY(lcVigia)

namespace {

#ifdef Q_OS_WIN
using Soquete = SOCKET;
#else
using Soquete = int;
#endif

struct Biblioteca
{
    const char *nome;
    int versao; // -1: the name as it is (Windows)
};

// The symbol from the first of the libraries that can be reached; the driver plugin has loaded one
// of them already, so this only finds that copy again.
QFunctionPointer resolver(std::initializer_list<Biblioteca> bibliotecas, const char *simbolo)
{
    for (const Biblioteca &b : bibliotecas) {
        QLibrary biblioteca(QString::fromLatin1(b.nome), b.versao);
        if (const QFunctionPointer f = biblioteca.resolve(simbolo))
            return f;
    }
    qCWarning(lcVigia) << "client library symbol not found:" << simbolo;
    return nullptr;
}

void *ponteiro(const QVariant &handle)
{
    void *p = nullptr;
    if (handle.isValid() && handle.metaType().sizeOf() == sizeof(void *))
        std::memcpy(&p, handle.constData(), sizeof p);
    return p;
}

void encerrarSoquete(Soquete s)
{
#ifdef Q_OS_WIN
    ::shutdown(s, SD_BOTH);
#else
    ::shutdown(s, SHUT_RDWR);
#endif
}

std::function<void()> postgres(void *conexao)
{
    using PQsocket = int (*)(const void *);
    static const auto pqSocket = reinterpret_cast<PQsocket>(resolver(
#ifdef Q_OS_WIN
        { { "libpq", -1 } },
#else
        { { "pq", 5 } },
#endif
        "PQsocket"));
    if (!pqSocket || !conexao)
        return {};
    const int s = pqSocket(conexao);
    if (s < 0)
        return {};
    return [s] { encerrarSoquete(Soquete(s)); };
}

std::function<void()> mariadb(void *conexao)
{
    using MysqlGetSocket = Soquete(DRAVOLEN_CLIENTE_API *)(void *);
    static const auto getSocket = reinterpret_cast<MysqlGetSocket>(resolver(
#ifdef Q_OS_WIN
        { { "libmariadb", -1 }, { "libmysql", -1 } },
#else
        { { "mariadb", 3 }, { "mysqlclient", 21 } },
#endif
        "mysql_get_socket"));
    if (!getSocket || !conexao)
        return {};
    const Soquete s = getSocket(conexao);
    return [s] { encerrarSoquete(s); };
}

std::function<void()> firebird(const QVariant &handle)
{
    // fb_cancel_operation(ISC_STATUS *, isc_db_handle *, ISC_USHORT); fb_cancel_abort closes the
    // client side of the attachment at once, whatever the server does.
    using FbCancelOperation = intptr_t(DRAVOLEN_CLIENTE_API *)(intptr_t *, void *, unsigned short);
    constexpr unsigned short fbCancelAbort = 4;
    static const auto cancelar = reinterpret_cast<FbCancelOperation>(SimboloClienteFirebird("fb_cancel_operation"));
    const int tamanho = handle.isValid() ? int(handle.metaType().sizeOf()) : 0;
    if (!cancelar || tamanho <= 0 || tamanho > int(sizeof(quint64)))
        return {};
    // The handle's own width (an integer or a pointer, depending on the platform), kept as bytes.
    std::array<unsigned char, sizeof(quint64)> valor {};
    std::memcpy(valor.data(), handle.constData(), size_t(tamanho));
    if (valor == decltype(valor) {})
        return {};
    return [valor] {
        alignas(quint64) std::array<unsigned char, sizeof(quint64)> copia = valor;
        intptr_t status[20] = {};
        cancelar(status, copia.data(), fbCancelAbort);
    };
}

std::function<void()> odbc(void *instrucao)
{
    using SqlCancel = short(DRAVOLEN_CLIENTE_API *)(void *);
    static const auto sqlCancel = reinterpret_cast<SqlCancel>(resolver(
#ifdef Q_OS_WIN
        { { "odbc32", -1 } },
#else
        { { "odbc", 2 } },
#endif
        "SQLCancel"));
    if (!sqlCancel || !instrucao)
        return {};
    return [instrucao] { sqlCancel(instrucao); };
}

} // namespace

std::function<void()> InterrupcaoNativa(const QSqlDriver *driver, const QVariant &instrucao)
{
    if (!driver || !driver->isOpen())
        return {};
    // The plugin's class tells the client library; the handle's type name varies with its headers.
    const QByteArray classe(driver->metaObject()->className());
    const QVariant handle = driver->handle();
    if (classe == "QPSQLDriver")
        return postgres(ponteiro(handle));
    if (classe == "QMYSQLDriver")
        return mariadb(ponteiro(handle));
    if (classe == "QIBaseDriver")
        return firebird(handle);
    if (classe == "QODBCDriver")
        return odbc(ponteiro(instrucao));
    return {};
}
