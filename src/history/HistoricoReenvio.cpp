#include "history/HistoricoReenvio.h"

#include "config/DataFolder.h"
#include "config/IdRegistro.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "config/MessageBoxes.h"
#include "config/OperacaoBanco.h"
#include "config/SqlDialeto.h"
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

MapeamentoCampos MapeamentoAtual()
{
    return LerMapeamento(IniFile(ObterCaminhoConfig()));
}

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

} // namespace

HistoricoReenvio::HistoricoReenvio(LogConsoleFn logConsole, MessageBoxes &caixas, QObject *parent)
    : QObject(parent)
    , m_log(std::move(logConsole))
    , m_caixas(caixas)
{
    connect(&QryHistorico, &ModeloHistorico::leituraConcluida, this, [this](int linhas) {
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
            fecharListagem();
            m_caixas.error(kErroBuscar + erro);
        },
        Qt::QueuedConnection);
}

HistoricoReenvio::~HistoricoReenvio()
{
    fecharListagem();
}

void HistoricoReenvio::fecharListagem()
{
    QryHistorico.fechar();
    FDConnection1.Close();
}

void HistoricoReenvio::Filtrar(const QDate &inicio, const QDate &fim, int posicaoStatus)
{
    // Every listing connects afresh, so a data source saved in the meantime is the one listed.
    fecharListagem();

    QString erro;
    MapeamentoCampos mapa;
    try {
        if (!ConfigurarConexao(&FDConnection1, erro)) {
            m_caixas.error(kErroConectar + erro);
            return;
        }
        mapa = MapeamentoAtual();
    } catch (const DravolenError &e) {
        fecharListagem();
        m_caixas.error(kErroConectar + e.message());
        return;
    }

    if (!NomesValidos({ mapa.Tabela, mapa.CampoStatus, mapa.CampoDataProc }, erro)) {
        m_caixas.error(kErroBuscar + erro);
        return;
    }
    const QString sql
        = MontarSqlHistorico(mapa.Tabela, mapa.CampoDataProc, CondicaoFiltroStatus(posicaoStatus, mapa.CampoStatus));
    qCDebug(lcHistorico).noquote() << "listing:" << sql;

    // The drop-folder mode has a folder and no database: ConfigurarConexao succeeds and leaves the
    // connection closed, so there is nothing to list.
    if (!FDConnection1.Connected()) {
        m_caixas.error(kErroBuscar + QStringLiteral("No database connection is open (DriverID has no table)."));
        return;
    }
    QSqlQuery query(FDConnection1.database());
    query.setForwardOnly(true);
    bool ok = Vigiar(FDConnection1.database(), [&] { return query.prepare(sql); });
    if (ok) {
        VincularPeriodoHistorico(query, FDConnection1.identificador(), inicio, fim);
        ok = Vigiar(query, [&] { return query.exec(); });
    }
    if (!ok) {
        erro = TextoErro(query.lastError());
        query = QSqlQuery();
        m_caixas.error(kErroBuscar + erro);
        return;
    }
    if (!QryHistorico.abrir(std::move(query), erro))
        m_caixas.error(kErroBuscar + erro);
}

void HistoricoReenvio::Reenviar(int linhaAtual, const std::function<void()> &atualizarListagem)
{
    if (!QryHistorico.aberto() || QryHistorico.linhas() == 0)
        return;

    MapeamentoCampos mapa;
    try {
        mapa = MapeamentoAtual();
    } catch (const DravolenError &e) {
        m_caixas.error(kErroAlterar + e.message());
        return;
    }
    const int colunaId = QryHistorico.coluna(mapa.CampoID);
    const int colunaDestino = QryHistorico.coluna(mapa.CampoDestino);
    for (const auto &[coluna, nome] : { std::pair { colunaId, mapa.CampoID }, { colunaDestino, mapa.CampoDestino } }) {
        if (coluna < 0) {
            m_caixas.error(kErroAlterar + QStringLiteral("Field '%1' not found").arg(nome));
            return;
        }
    }

    // The question counts the whole listing, so the rows not read yet are read now.
    QString erro;
    if (!QryHistorico.lerRestante(erro)) {
        fecharListagem();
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
        if (!NomesValidos({ mapa.Tabela, mapa.CampoStatus, mapa.CampoID }, erro))
            throw DravolenError(erro);
        RecolocarNaFila(
            FDConnection1.database(), FDConnection1.identificador(), mapa.Tabela, mapa.CampoStatus, mapa.CampoID, ids);
    } catch (const DravolenError &e) {
        m_caixas.error(kErroAlterar + e.message());
        return;
    }

    if (m_log)
        m_log(QStringLiteral(">>> REENVIO: Mensagens recolocadas na fila (STATUS = 0)."), false);
    if (atualizarListagem)
        atualizarListagem();
    m_caixas.information(QStringLiteral("Mensagem(ns) enviada(s) para a fila de disparo com sucesso!"));
}
