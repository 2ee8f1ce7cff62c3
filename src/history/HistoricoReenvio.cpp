#include "history/HistoricoReenvio.h"

#include "config/IdRegistro.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "config/MessageBoxes.h"
#include "database/FonteConfigurada.h"
#include "database/OperacaoBanco.h"
#include "database/PainelConexao.h"
#include "database/SqlDialeto.h"
#include "history/ConsultaHistorico.h"
#include "history/LogHistorico.h"
#include "history/ReenvioHistorico.h"
#include "platform/DravolenError.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kErroConectar = QStringLiteral("Erro ao conectar ao banco de dados: ");
const QString kErroBuscar = QStringLiteral("Erro ao buscar histórico: ");
const QString kErroAlterar = QStringLiteral("Erro ao alterar status no banco: ");

const QString kSemTabela = QStringLiteral("No database connection is open (DriverID has no table).");

// Every mapped name goes into the statement as an identifier; a name that could carry SQL of its
// own is refused before anything runs.
bool NomesValidos(std::initializer_list<QString> nomes, QString &erro)
{
    for (const QString &nome : nomes) {
        if (!IdentificadorSqlValido(nome, &erro)) {
            if (erro.isEmpty())
                erro = QStringLiteral("Invalid identifier: \"%1\"").arg(nome);
            return false;
        }
    }
    return true;
}

QString TextoErro(const QSqlError &erro)
{
    const QString texto = TextoErroBanco(erro);
    return texto.isEmpty() ? QStringLiteral("Unknown database error") : texto;
}

bool IdVazio(const QVariant &id)
{
    return id.isNull() || id.toString().isEmpty();
}

// A numeric ID goes back bound as a 64-bit integer, never as a double that a server would round; an ID
// held as text (a text column) stays text, as its column compares it.
QVariant IdParaReenvio(const QVariant &id)
{
    if (id.typeId() != QMetaType::QString && id.typeId() != QMetaType::QByteArray) {
        if (const std::optional<qint64> n = IdRegistroDeValor(id))
            return QVariant(*n);
    }
    return id;
}

// Puts `ids` back in the queue in the table and data source they were listed from (`fonte`). The
// kept connection serves while the settings are still those of the listing; after a change of
// settings the update runs on a connection of the listing's own settings, closed afterwards, so
// that listed IDs never reach the rows of another database. Throws DravolenError.
void RecolocarNaFonte(const FonteConfigurada &fonte, const QVariantList &ids)
{
    const MapeamentoCampos &mapa = fonte.mapeamento;
    QString erro;
    if (!NomesValidos({ mapa.Tabela, mapa.CampoStatus, mapa.CampoID }, erro))
        throw DravolenError(erro);
    if (FonteConfigurada::Atual()->chaveConexao == fonte.chaveConexao) {
        ConexaoFonte conexao = PoolConexoes::Obter(fonte, erro);
        if (!conexao)
            throw DravolenError(erro);
        // The file may have changed since the comparison: the connection says what it was opened with.
        if (conexao->chaveConfiguracao() == fonte.chaveConexao) {
            if (!conexao->Connected())
                throw DravolenError(kSemTabela);
            try {
                RecolocarNaFila(
                    conexao->database(), conexao->identificador(), mapa.Tabela, mapa.CampoStatus, mapa.CampoID, ids);
            } catch (const DravolenError &) {
                conexao.Descartar();
                throw;
            }
            return;
        }
    }
    TFDConnection propria;
    ConfigurarParametros(propria, fonte.banco);
    if (!propria.Open(erro))
        throw DravolenError(erro);
    RecolocarNaFila(propria.database(), propria.identificador(), mapa.Tabela, mapa.CampoStatus, mapa.CampoID, ids);
}

} // namespace

HistoricoReenvio::HistoricoReenvio(LogConsoleFn logConsole, MessageBoxes &caixas, QObject *parent)
    : QObject(parent)
    , m_log(std::move(logConsole))
    , m_caixas(caixas)
{
    connect(&QryHistorico, &ModeloHistorico::leituraConcluida, this, [this](int linhas) {
        // Read to its end: the statement is released, so the connection goes back to the pool.
        m_conexao.Devolver();
        if (m_log)
            m_log(QStringLiteral("Busca de histórico concluída: ") + QString::number(linhas)
                    + QStringLiteral(" registros."),
                false);
    });
    // Queued: the failure may surface inside the view's own fetchMore, which must not see the
    // listing vanish under it or a box open in the middle of it.
    connect(
        &QryHistorico, &ModeloHistorico::falhaLeitura, this,
        [this](const QString &erro) {
            fecharListagem(true);
            m_caixas.error(kErroBuscar + erro);
        },
        Qt::QueuedConnection);
}

HistoricoReenvio::~HistoricoReenvio()
{
    fecharListagem();
}

void HistoricoReenvio::fecharListagem(bool falhou)
{
    QryHistorico.fechar();
    if (falhou)
        m_conexao.Descartar();
    m_conexao.Devolver();
    m_fonte.reset();
}

void HistoricoReenvio::Filtrar(const QDate &inicio, const QDate &fim, int posicaoStatus)
{
    // The server may have dropped a kept connection since its last use (restarted, or an idle limit
    // of its own): a listing that fails on one runs once more on a new connection, as it would have
    // when every listing connected afresh.
    QString caixa;
    if (listar(inicio, fim, posicaoStatus, caixa) == Listagem::FalhouEmConexaoMantida)
        listar(inicio, fim, posicaoStatus, caixa);
    if (!caixa.isEmpty())
        m_caixas.error(caixa);
}

HistoricoReenvio::Listagem HistoricoReenvio::listar(
    const QDate &inicio, const QDate &fim, int posicaoStatus, QString &caixa)
{
    fecharListagem();
    caixa.clear();

    // Every listing takes the settings as Config.ini states them now: a data source saved in the
    // meantime is the one listed, on a new connection.
    QString erro;
    std::shared_ptr<const FonteConfigurada> fonte;
    bool mantida = false;
    try {
        fonte = FonteConfigurada::Atual();
        m_conexao = PoolConexoes::Obter(*fonte, erro);
        if (!m_conexao) {
            caixa = kErroConectar + erro;
            return Listagem::Falhou;
        }
        mantida = m_conexao.reutilizada();
        // The pool opens from the snapshot and never touches the window.
        AtualizarPainelConexao(IniFile(fonte->caminho));
    } catch (const DravolenError &e) {
        fecharListagem();
        caixa = kErroConectar + e.message();
        return Listagem::Falhou;
    }

    const MapeamentoCampos &mapa = fonte->mapeamento;
    if (!NomesValidos({ mapa.Tabela, mapa.CampoStatus, mapa.CampoDataProc }, erro)) {
        fecharListagem();
        caixa = kErroBuscar + erro;
        return Listagem::Falhou;
    }
    const QString sql = MontarSqlHistorico(mapa.Tabela, mapa.CampoDataProc,
        CondicaoFiltroStatus(posicaoStatus, mapa.CampoStatus, fonte->geral.StatusFalha));
    qCDebug(lcHistorico).noquote() << "listing:" << sql;

    // The drop-folder mode has a folder and no database: the loan succeeds with the connection
    // closed, so there is nothing to list.
    if (!m_conexao->Connected()) {
        fecharListagem();
        caixa = kErroBuscar + kSemTabela;
        return Listagem::Falhou;
    }
    QSqlQuery query(m_conexao->database());
    query.setForwardOnly(true);
    bool ok = Vigiar(m_conexao->database(), [&] { return query.prepare(sql); });
    if (ok) {
        VincularPeriodoHistorico(query, m_conexao->identificador(), inicio, fim);
        ok = Vigiar(query, [&] { return query.exec(); });
    }
    if (ok) {
        m_fonte = std::move(fonte);
        ok = QryHistorico.abrir(std::move(query), erro);
    } else {
        erro = TextoErro(query.lastError());
        query = QSqlQuery();
    }
    if (!ok) {
        fecharListagem(true);
        caixa = kErroBuscar + erro;
        return mantida ? Listagem::FalhouEmConexaoMantida : Listagem::Falhou;
    }
    return Listagem::Aberta;
}

void HistoricoReenvio::Reenviar(int linhaAtual, const std::function<void()> &atualizarListagem)
{
    if (!QryHistorico.aberto() || QryHistorico.linhas() == 0)
        return;

    // The listing's own settings: its IDs belong to the table and data source they were read from,
    // whatever Config.ini says now.
    const std::shared_ptr<const FonteConfigurada> fonte = m_fonte;
    const MapeamentoCampos &mapa = fonte->mapeamento;
    const int colunaId = QryHistorico.coluna(mapa.CampoID);
    const int colunaDestino = QryHistorico.coluna(mapa.CampoDestino);
    for (const auto &[coluna, nome] : { std::pair { colunaId, mapa.CampoID }, { colunaDestino, mapa.CampoDestino } }) {
        if (coluna < 0) {
            m_caixas.error(kErroAlterar + QStringLiteral("Field '%1' not found").arg(nome));
            return;
        }
    }

    // The question counts the whole listing, so the rows not read yet are read now, from the
    // listing's own statement.
    QString erro;
    if (!QryHistorico.lerRestante(erro)) {
        fecharListagem(true);
        m_caixas.error(kErroBuscar + erro);
        return;
    }
    const int total = QryHistorico.linhas();
    const int atual = (linhaAtual >= 0 && linhaAtual < total) ? linhaAtual : 0;
    const QVariant idAtual = QryHistorico.valor(atual, colunaId);
    const QString destinoAtual = QryHistorico.valor(atual, colunaDestino).toString();

    QVariantList ids;
    if (m_caixas.question(QStringLiteral("Atenção! Deseja REENVIAR TODAS as ") + QString::number(total)
            + QStringLiteral(
                " mensagens listadas nesta tela?\r\nIsso fará o sistema disparar a lista inteira novamente."))) {
        ids.reserve(total);
        for (int linha = 0; linha < total; ++linha) {
            const QVariant id = QryHistorico.valor(linha, colunaId);
            if (!IdVazio(id))
                ids.append(IdParaReenvio(id));
        }
    } else {
        if (!m_caixas.question(
                QStringLiteral("Deseja reenviar APENAS a mensagem selecionada agora?\r\nDestino: ") + destinoAtual))
            return;
        if (!IdVazio(idAtual))
            ids.append(IdParaReenvio(idAtual));
    }
    if (ids.isEmpty())
        return;

    try {
        RecolocarNaFonte(*fonte, ids);
    } catch (const DravolenError &e) {
        m_caixas.error(kErroAlterar + e.message());
        return;
    }

    // Back in the queue with a clean slate: their failed attempts no longer count.
    if (m_aoRecolocar)
        m_aoRecolocar(*fonte, ids);
    if (m_log)
        m_log(QStringLiteral(">>> REENVIO: Mensagens recolocadas na fila (STATUS = 0)."), false);
    if (atualizarListagem)
        atualizarListagem();
    m_caixas.information(QStringLiteral("Mensagem(ns) enviada(s) para a fila de disparo com sucesso!"));
}
