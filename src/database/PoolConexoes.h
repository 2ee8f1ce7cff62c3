#pragma once

#include "database/TFDConnection.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

struct FonteConfigurada;
class QTimer;

// A data-source connection lent to one database operation: nothing else uses it until it is given
// back, when the loan ends. A connection whose operation failed is marked with Descartar and closed
// instead of being kept.
class ConexaoFonte
{
public:
    ConexaoFonte() = default;
    ConexaoFonte(ConexaoFonte &&outra) noexcept;
    ConexaoFonte &operator=(ConexaoFonte &&outra) noexcept;
    ~ConexaoFonte();

    explicit operator bool() const { return bool(m_conexao); }
    TFDConnection &operator*() const { return *m_conexao; }
    TFDConnection *operator->() const { return m_conexao.get(); }

    // Kept from an earlier operation (not opened for this one): the server may have dropped it since.
    bool reutilizada() const { return m_reutilizada; }

    // The operation failed (the server may have dropped the session): closed when given back.
    void Descartar() { m_descartar = true; }
    // Gives the connection back now.
    void Devolver();

private:
    friend class PoolConexoes;
    std::unique_ptr<TFDConnection> m_conexao;
    QByteArray m_chave;
    bool m_descartar = false;
    bool m_reutilizada = false;
};

// Data-source connections kept for reuse, per thread and per settings. Each thread keeps its own
// (a Qt connection belongs to the thread that opened it), and only a thread that asked for it with a
// Manter object: the pass's thread, the database worker and the main thread, which live as long as
// their work. Anywhere else each connection is closed when given back, as the shared pool's threads
// come and go.
//
// A kept connection idle past VerificarAposMs is checked with the driver's cheapest statement before
// it is lent again; one idle past FecharAposMs is closed (a timer on threads with an event loop, and
// at every loan), so the business system's server does not keep our sessions. Connections kept for
// other settings than the file's (Config.ini rewritten, the dialog saved) are closed at the next
// loan on their thread and by the same timer.
//
// A thread that could not open a connection does not try again for EsperaAposFalhaMs with the same
// settings: the loans in between fail at once with the same reason. A server that does not answer
// costs each attempt the whole time limit, and a queue of operations behind it (the worker's) would
// otherwise take that long for each.
class PoolConexoes
{
public:
    static constexpr int VerificarAposMs = 5000;
    static constexpr int FecharAposMs = 60000;
    static constexpr int MaximoOciosas = 4; // per thread; more are closed when given back
    static constexpr int EsperaAposFalhaMs = 5000;

    // Lends a connection to the data source of `fonte`, open, on the calling thread: one of this
    // thread's kept for the same settings when there is a good one, otherwise a new one opened from
    // `fonte.banco` (AbrirConexao), whatever Config.ini says by now. Empty, with the reason in `erro`,
    // when none could be opened. Touches no window.
    static ConexaoFonte Obter(const FonteConfigurada &fonte, QString &erro);

    // While an object lives, connections given back on the thread that created it are kept.
    // Destroying it closes them. Create it on the thread, at the start of its work.
    class Manter
    {
    public:
        Manter();
        ~Manter();
        Manter(const Manter &) = delete;
        Manter &operator=(const Manter &) = delete;
    };

    // This thread's kept connections: closes those idle too long or for other settings than
    // `chaveAtual` (empty: the settings are not checked).
    static void FecharOciosas(const QByteArray &chaveAtual = {});
    static int ociosas(); // kept on this thread now

    // Connections opened by Obter since the program started, on every thread.
    static quint64 aberturas();

    // Tests: the times, instead of VerificarAposMs, FecharAposMs and EsperaAposFalhaMs. Any thread.
    static void DefinirTempos(std::chrono::milliseconds verificarApos, std::chrono::milliseconds fecharApos,
        std::chrono::milliseconds esperaAposFalha = std::chrono::milliseconds(EsperaAposFalhaMs));

private:
    friend class ConexaoFonte;
    static void devolver(ConexaoFonte &emprestada);
};
