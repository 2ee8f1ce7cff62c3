#include "CriacaoBase.h"

#include "Conexao.h"
#include "MessageBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

namespace {

// The table is always INTEGRACAO with these columns; a new SQLite base matches the default mapping.
const QString kTabelaSqlite = QStringLiteral(
    "CREATE TABLE INTEGRACAO (  ID INTEGER PRIMARY KEY AUTOINCREMENT,   DESTINO VARCHAR(20),   TEXTO TEXT,   "
    "ARQUIVO BLOB,   NOME_ARQUIVO VARCHAR(255),   STATUS INTEGER DEFAULT 0,   DATA_PROCESSADO DATE,   "
    "HORA_PROCESSADO TIME );");
// dBase and Paradox keep column names within 10 characters.
const QString kTabelaDbf
    = QStringLiteral("CREATE TABLE INTEGRACAO (  ID NUMERIC(10,0),   DESTINO CHAR(20),   TEXTO CHAR(254),   "
                     "NOME_ARQ CHAR(100),   DT_SOLIC DATE,   HR_SOLIC CHAR(8),   DT_PROC DATE,   HR_PROC CHAR(8),   "
                     "STATUS NUMERIC(2,0) )");
const QString kTabelaParadox
    = QStringLiteral("CREATE TABLE INTEGRACAO (  ID DOUBLE,   DESTINO CHAR(20),   TEXTO CHAR(255),   "
                     "NOME_ARQ CHAR(100),   DT_SOLIC DATE,   HR_SOLIC CHAR(8),   DT_PROC DATE,   HR_PROC CHAR(8),   "
                     "STATUS SHORT )");
const QString kIndiceParadox = QStringLiteral("CREATE UNIQUE INDEX P_KEY ON INTEGRACAO (ID)");

// The ODBC drivers are named exactly as Windows registers them (the Paradox one with a blank).
const QString kOdbcDbf = QStringLiteral("ODBCDriver=Microsoft dBase Driver (*.dbf)");
const QString kOdbcParadox = QStringLiteral("ODBCDriver=Microsoft Paradox Driver (*.db )");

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

} // namespace

ResultadoCriacaoBase CriarBaseIntegracao(const QString &driver, const QString &caminho, MessageBoxes &boxes)
{
    const QString tipo = driver.toUpper();
    const QString path = caminho.trimmed();

    if (path.isEmpty()) {
        boxes.message(QStringLiteral("Informe o caminho (Pasta ou Arquivo) no campo Banco."));
        return ResultadoCriacaoBase::CaminhoVazio;
    }

    if (tipo == QLatin1String("INI")) {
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

    if (tipo == QLatin1String("SQLITE") && QFileInfo(path).isFile()) {
        boxes.message(QStringLiteral("O arquivo já existe. Não é possível recriar."));
        return ResultadoCriacaoBase::NaoCriada;
    }

    const bool pastaOdbc = tipo == QLatin1String("DBF") || tipo == QLatin1String("PARADOX");
    if (pastaOdbc && !garantirPasta(path)) {
        boxes.message(QStringLiteral("Não foi possível criar a pasta: ") + path);
        return ResultadoCriacaoBase::NaoCriada;
    }

    TFDConnection conexao;
    conexao.setLoginPrompt(false);
    if (tipo == QLatin1String("SQLITE")) {
        conexao.setDriverID(QStringLiteral("SQLite"));
        conexao.setDatabase(path);
        conexao.addParam(QStringLiteral("OpenMode=CreateUTF8"));
    } else if (pastaOdbc) {
        conexao.setDriverID(QStringLiteral("ODBC"));
        conexao.setDatabase(path);
        conexao.addParam(tipo == QLatin1String("DBF") ? kOdbcDbf : kOdbcParadox);
    } else {
        boxes.message(QStringLiteral("Criação automática disponível apenas para SQLite, DBF, Paradox e INI."));
        return ResultadoCriacaoBase::NaoCriada;
    }
    conexao.setIdentificador(tipo);

    QString erro;
    bool criada = conexao.Open(erro);
    if (criada) {
        if (tipo == QLatin1String("DBF")) {
            criada = executar(conexao, kTabelaDbf, erro);
        } else if (tipo == QLatin1String("PARADOX")) {
            criada = executar(conexao, kTabelaParadox, erro);
            if (criada) {
                QString erroIndice; // the table stands without its index; the driver may refuse it
                executar(conexao, kIndiceParadox, erroIndice);
            }
        } else {
            criada = executar(conexao, kTabelaSqlite, erro);
        }
    }
    conexao.Close();

    if (!criada) {
        boxes.error(QStringLiteral("Erro ao criar base: ") + erro);
        return ResultadoCriacaoBase::NaoCriada;
    }
    if (tipo == QLatin1String("DBF"))
        boxes.message(QStringLiteral("Sucesso! Tabela INTEGRACAO.dbf criada."));
    else if (tipo == QLatin1String("PARADOX"))
        boxes.message(QStringLiteral("Sucesso! Tabela INTEGRACAO.db criada."));
    else
        boxes.message(QStringLiteral("Sucesso! Base SQLite criada."));
    return ResultadoCriacaoBase::Criada;
}
