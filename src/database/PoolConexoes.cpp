/*
 * Lends database connections and keeps returned ones open per thread, so repeated work need not
 * reconnect. A loan comes from Obter, which tries the calling thread's idle list before opening a
 * connection, and goes back through Devolver when it ends or is overwritten. Returned connections
 * are kept only while a Manter lives on that thread; otherwise they close with the loan. The idle
 * lists are thread-local and need no lock, while the time settings and the count of openings are
 * atomics shared by all threads.
 */
#include "database/PoolConexoes.h"

#include "database/FonteConfigurada.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

Q_LOGGING_CATEGORY(lcPool, "dravolen.database.pool", QtWarningMsg)

namespace {

using Relogio = std::chrono::steady_clock;

std::atomic<qint64> g_verificarAposMs { PoolConexoes::VerificarAposMs };
std::atomic<qint64> g_fecharAposMs { PoolConexoes::FecharAposMs };
std::atomic<qint64> g_esperaAposFalhaMs { PoolConexoes::EsperaAposFalhaMs };
std::atomic<quint64> g_aberturas { 0 };

std::chrono::milliseconds verificarApos()
{
    return std::chrono::milliseconds(g_verificarAposMs.load());
}

std::chrono::milliseconds fecharApos()
{
    return std::chrono::milliseconds(g_fecharAposMs.load());
}

std::chrono::milliseconds esperaAposFalha()
{
    return std::chrono::milliseconds(g_esperaAposFalhaMs.load());
}

struct Ociosa
{
    std::unique_ptr<TFDConnection> conexao;
    QByteArray chave;
    Relogio::time_point desde;
};

// The calling thread's pool. Only Manter makes it keep anything, and its destructor empties it while
// the thread (and the application) still run.
struct EstadoThread
{
    int manter = 0;
    std::vector<Ociosa> ociosas; // most recently given back last
    std::unique_ptr<QTimer> timer;
    // The last failed opening: its settings, its reason and when it ended.
    QByteArray chaveFalha;
    QString erroFalha;
    Relogio::time_point fimFalha;

    // Erasing an entry destroys its connection, which closes it. An empty key means the current
    // settings are unknown, so only age counts then.
    void fecharExpiradas(const QByteArray &chaveAtual)
    {
        const auto agora = Relogio::now();
        std::erase_if(ociosas, [&](const Ociosa &o) {
            return agora - o.desde >= fecharApos() || (!chaveAtual.isEmpty() && o.chave != chaveAtual);
        });
        if (ociosas.empty() && timer)
            timer->stop();
    }

    void vigiarOciosas()
    {
        if (!timer && QCoreApplication::instance()) {
            timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::CoarseTimer);
            QObject::connect(timer.get(), &QTimer::timeout,
                [] { PoolConexoes::FecharOciosas(FonteConfigurada::Atual()->chaveConexao); });
        }
        // Sweeps at a sixth of the idle limit, held between 100 ms and 10 s: a limit of 30 s gives
        // 5 s, one of 120 s gives 10 s instead of 20. A timer already running keeps its interval.
        if (timer && !timer->isActive())
            timer->start(int(std::clamp<qint64>(fecharApos().count() / 6, 100, 10000)));
    }
};

thread_local EstadoThread t_estado;

} // namespace

ConexaoFonte::ConexaoFonte(ConexaoFonte &&outra) noexcept
    : m_conexao(std::move(outra.m_conexao))
    , m_chave(std::move(outra.m_chave))
    , m_descartar(outra.m_descartar)
    , m_reutilizada(outra.m_reutilizada)
{ }

ConexaoFonte &ConexaoFonte::operator=(ConexaoFonte &&outra) noexcept
{
    if (this != &outra) {
        // The loan held so far goes back before its members are overwritten. Without the self
        // check, this would give away the very connection about to be moved.
        Devolver();
        m_conexao = std::move(outra.m_conexao);
        m_chave = std::move(outra.m_chave);
        m_descartar = outra.m_descartar;
        m_reutilizada = outra.m_reutilizada;
    }
    return *this;
}

ConexaoFonte::~ConexaoFonte()
{
    Devolver();
}

void ConexaoFonte::Devolver()
{
    if (m_conexao)
        PoolConexoes::devolver(*this);
    // Closes the connection if the pool did not take it; otherwise the pointer is already null.
    m_conexao.reset();
    m_descartar = false;
    m_reutilizada = false;
}

ConexaoFonte PoolConexoes::Obter(const FonteConfigurada &fonte, QString &erro)
{
    erro.clear();
    EstadoThread &estado = t_estado;
    estado.fecharExpiradas(fonte.chaveConexao);
    while (!estado.ociosas.empty()) {
        Ociosa ociosa = std::move(estado.ociosas.back());
        estado.ociosas.pop_back();
        // One that waited long enough for the server to have dropped it answers first.
        if (Relogio::now() - ociosa.desde >= verificarApos() && !ociosa.conexao->Responde()) {
            qCDebug(lcPool) << "kept connection no longer answers";
            continue; // closed as it goes
        }
        ConexaoFonte emprestada;
        emprestada.m_conexao = std::move(ociosa.conexao);
        emprestada.m_chave = std::move(ociosa.chave);
        emprestada.m_reutilizada = true;
        return emprestada;
    }

    // Openings with settings that just failed are refused with the stored reason, so a dead server
    // does not cost each caller a full connection wait. Changed settings have another key and are
    // tried at once.
    if (!estado.chaveFalha.isEmpty() && estado.chaveFalha == fonte.chaveConexao
        && Relogio::now() - estado.fimFalha < esperaAposFalha()) {
        erro = estado.erroFalha;
        return {};
    }
    auto conexao = std::make_unique<TFDConnection>();
    if (!AbrirConexao(*conexao, fonte.banco, erro)) {
        estado.chaveFalha = fonte.chaveConexao;
        estado.erroFalha = erro;
        // Taken after the attempt, so a slow failure does not use up the pause that follows it.
        estado.fimFalha = Relogio::now();
        return {};
    }
    estado.chaveFalha.clear();
    g_aberturas.fetch_add(1, std::memory_order_relaxed);
    ConexaoFonte emprestada;
    emprestada.m_chave = fonte.chaveConexao;
    emprestada.m_conexao = std::move(conexao);
    return emprestada;
}

// Uses the pool of the thread ending the loan, which must be the one that took it, as Qt ties a
// connection to its thread.
void PoolConexoes::devolver(ConexaoFonte &emprestada)
{
    EstadoThread &estado = t_estado;
    if (estado.manter == 0 || emprestada.m_descartar || !emprestada.m_conexao->Connected())
        return; // closed by the loan's end
    estado.ociosas.push_back(Ociosa { std::move(emprestada.m_conexao), emprestada.m_chave, Relogio::now() });
    // The front entry is the one idle longest. One removal is enough, since the list grows by one
    // at a time.
    if (estado.ociosas.size() > size_t(MaximoOciosas))
        estado.ociosas.erase(estado.ociosas.begin());
    estado.vigiarOciosas();
}

PoolConexoes::Manter::Manter()
{
    ++t_estado.manter;
}

PoolConexoes::Manter::~Manter()
{
    EstadoThread &estado = t_estado;
    // Scopes may nest; only the outermost one empties the pool.
    if (--estado.manter > 0)
        return;
    estado.ociosas.clear();
    estado.timer.reset();
}

void PoolConexoes::FecharOciosas(const QByteArray &chaveAtual)
{
    t_estado.fecharExpiradas(chaveAtual);
}

int PoolConexoes::ociosas()
{
    return int(t_estado.ociosas.size());
}

quint64 PoolConexoes::aberturas()
{
    return g_aberturas.load(std::memory_order_relaxed);
}

void PoolConexoes::DefinirTempos(std::chrono::milliseconds verificarApos, std::chrono::milliseconds fecharApos,
    std::chrono::milliseconds esperaAposFalha)
{
    g_verificarAposMs = verificarApos.count();
    g_fecharAposMs = fecharApos.count();
    g_esperaAposFalhaMs = esperaAposFalha.count();
}
