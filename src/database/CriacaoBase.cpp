#include "database/CriacaoBase.h"

#include "config/MessageBoxes.h"
#include "database/DriverBanco.h"
#include "database/SqlDialeto.h"
#include "database/TFDConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

namespace {

const QString kNomeExemploIni = QStringLiteral("EXEMPLO_TESTE.INI");

QString comSeparadorFinal(const QString &pasta)
{
    if (pasta.endsWith(QLatin1Char('/')) || pasta.endsWith(QDir::separator()))
        return pasta;
    return pasta + QDir::separator();
}

// One level only: a folder whose parent is missing is not created.
bool garantirPasta(const QString &pasta)
{
    if (QFileInfo(pasta).isDir())
        return true;
    return QDir().mkdir(pasta);
}

// The sample drop file, written whole, in the system code page with CR LF line ends.
bool gravarExemploIni(const QString &arquivo, QString &erro)
{
    const QString texto = QStringLiteral("[ENVIO]\r\n"
                                         "DESTINO=5511999998888\r\n"
                                         "TEXTO=Mensagem de Teste Gerada pelo Dravolen\r\n"
                                         "ARQUIVO=\r\n");
    QStringEncoder codificador(QStringConverter::System);
    const QByteArray bytes = codificador.encode(texto);

    QSaveFile file(arquivo);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        erro = file.errorString();
        return false;
    }
    return true;
}

bool executar(TFDConnection &conexao, const QString &sql, QString &erro)
{
    QSqlQuery query(conexao.database());
    if (query.exec(sql))
        return true;
    erro = query.lastError().text();
    return false;
}

// The status table beside the integration table, on the same connection: the line the success box
// adds about it; empty when the driver offers none.
QString criarTabelaEstado(TFDConnection &conexao, const DriverBanco &linha, const QString &tabela)
{
    if (tabela.isEmpty() || linha.tabelaEstadoCriacao.isEmpty())
        return {};
    QString erro;
    if (!IdentificadorSqlValido(tabela))
        erro = QStringLiteral("nome inválido");
    else if (executar(conexao, QString(linha.tabelaEstadoCriacao).arg(tabela), erro)) {
        if (!linha.indiceEstadoCriacao.isEmpty()) {
            QString erroIndice; // as for the integration table's index
            executar(conexao, QString(linha.indiceEstadoCriacao).arg(tabela), erroIndice);
        }
        return QStringLiteral("Tabela de estado %1 criada (Config.ini, seção [Monitor], TabelaEstado=%1).").arg(tabela);
    }
    return QStringLiteral("A tabela de estado %1 não foi criada: %2").arg(tabela, erro);
}

} // namespace

QString TabelaEstadoACriar(const QString &tabelaEstadoConfigurada)
{
    const QString nome = tabelaEstadoConfigurada.trimmed();
    return !nome.isEmpty() && IdentificadorSqlValido(nome) ? nome : QString(TabelaEstadoSugerida);
}

ResultadoCriacaoBase CriarBaseIntegracao(
    const QString &driver, const QString &caminho, MessageBoxes &boxes, const QString &tabelaEstado)
{
    const QString tipo = driver.toUpper();
    const DriverBanco *linha = DriverPorIdentificador(tipo);
    const QString path = caminho.trimmed();

    if (path.isEmpty()) {
        boxes.message(QStringLiteral("Informe o caminho (Pasta ou Arquivo) no campo Banco."));
        return ResultadoCriacaoBase::CaminhoVazio;
    }

    if (linha && linha->modoPastaINI()) {
        if (!garantirPasta(path)) {
            boxes.message(QStringLiteral("Não foi possível criar a pasta: ") + path);
            return ResultadoCriacaoBase::NaoCriada;
        }
        QString erro;
        if (!gravarExemploIni(comSeparadorFinal(path) + kNomeExemploIni, erro)) {
            boxes.message(QStringLiteral("Erro ao criar arquivo INI: ") + erro);
            return ResultadoCriacaoBase::NaoCriada;
        }
        boxes.message(QStringLiteral("Arquivo \"EXEMPLO_TESTE.INI\" criado na pasta!\r\n"
                                     "O sistema irá ler e APAGAR este arquivo quando processar."));
        return ResultadoCriacaoBase::Criada;
    }

    const bool arquivo = linha && linha->acesso == AcessoQt::Sqlite;
    if (arquivo && QFileInfo(path).isFile()) {
        boxes.message(QStringLiteral("O arquivo já existe. Não é possível recriar."));
        return ResultadoCriacaoBase::NaoCriada;
    }

    const bool pastaOdbc = linha && linha->acesso == AcessoQt::OdbcPasta && !linha->tabelaCriacao.isEmpty();
    if (pastaOdbc && !garantirPasta(path)) {
        boxes.message(QStringLiteral("Não foi possível criar a pasta: ") + path);
        return ResultadoCriacaoBase::NaoCriada;
    }

    TFDConnection conexao;
    conexao.setLoginPrompt(false);
    if (arquivo) {
        conexao.setDriverID(linha->nomeLista);
        conexao.setDatabase(path);
        conexao.addParam(QStringLiteral("OpenMode=CreateUTF8"));
    } else if (pastaOdbc) {
        conexao.setDriverID(linha->idConexao);
        conexao.setDatabase(path);
        conexao.addParam(QStringLiteral("ODBCDriver=") + linha->driverOdbc);
    } else {
        boxes.message(QStringLiteral("Criação automática disponível apenas para SQLite, DBF, Paradox e INI."));
        return ResultadoCriacaoBase::NaoCriada;
    }
    conexao.setIdentificador(tipo);

    QString erro;
    bool criada = conexao.Open(erro) && executar(conexao, linha->tabelaCriacao, erro);
    if (criada && !linha->indiceCriacao.isEmpty()) {
        QString erroIndice; // the table stands without its index; the driver may refuse it
        executar(conexao, linha->indiceCriacao, erroIndice);
    }
    const QString estado = criada ? criarTabelaEstado(conexao, *linha, tabelaEstado) : QString();
    conexao.Close();

    if (!criada) {
        boxes.error(QStringLiteral("Erro ao criar base: ") + erro);
        return ResultadoCriacaoBase::NaoCriada;
    }
    const QString texto = QString::fromUtf8(linha->textoCriada);
    boxes.message(estado.isEmpty() ? texto : texto + QStringLiteral("\r\n") + estado);
    return ResultadoCriacaoBase::Criada;
}
