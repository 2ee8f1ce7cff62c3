#include "exemplo/PastaExemplo.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/Mapeamento.h"
#include "config/MessageBoxes.h"
#include "database/CriacaoBase.h"
#include "database/DriverBanco.h"
#include "database/TFDConnection.h"
#include "platform/DravolenError.h"
#include "whatsapp/SimuladorConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>

const std::array<LinhaExemplo, 4> LinhasExemplo { {
    { "+55 (11) 90000-0001", "Olá! Esta é uma mensagem de demonstração do Dravolen.", nullptr, nullptr, false },
    { "(11) 90000-0002", "Segue o pedido 1001 em anexo.", "pedido-1001.txt",
        "Pedido 1001\nCliente: Demonstração\nTotal: R$ 123,45\n", false },
    { "+55 (11) 90000-0003", "Este destino não existe no WhatsApp do simulador.", nullptr, nullptr, true },
    { "sem número", "Este registro fica pendente: o destino não tem dígitos.", nullptr, nullptr, false },
} };

namespace {

const DriverBanco &driverSqlite()
{
    const DriverBanco *driver = DriverPorIdentificador(QStringLiteral("SQLITE"));
    Q_ASSERT(driver);
    return *driver;
}

// The dialog's boxes, kept as text: the last one says why the table was not made.
class CaixasRegistradas : public MessageBoxes
{
public:
    void information(const QString &text) override { ultima = text; }
    void message(const QString &text) override { ultima = text; }
    void error(const QString &text) override { ultima = text; }
    bool question(const QString &text) override
    {
        ultima = text;
        return false;
    }
    bool errorQuestion(const QString &text) override { return question(text); }

    QString ultima;
};

void criarBaseSeFaltar(const QString &base, QStringList &feito)
{
    if (QFileInfo::exists(base))
        return;
    CaixasRegistradas caixas;
    if (CriarBaseIntegracao(driverSqlite().nomeLista, base, caixas) != ResultadoCriacaoBase::Criada)
        throw DravolenError(caixas.ultima);
    feito << QStringLiteral("created the integration table INTEGRACAO in ") + QDir::toNativeSeparators(base);
}

// With a "+" the destination's digits are the address itself, whatever Add55 says.
QStringList destinosRecusados()
{
    QStringList destinos;
    for (const LinhaExemplo &linha : LinhasExemplo) {
        if (!linha.recusadaPeloSimulador)
            continue;
        Q_ASSERT(QByteArray(linha.destino).startsWith('+'));
        QString digitos;
        for (const QChar c : QString::fromUtf8(linha.destino))
            if (c.isDigit())
                digitos += c;
        destinos << digitos;
    }
    return destinos;
}

// Written under a temporary name and renamed without replacing: a Config.ini that appeared meanwhile
// wins, and no reader ever sees half a file.
void gravarConfig(const QString &caminho, const QString &base, const ConfigWhatsApp &whatsapp, QStringList &feito)
{
    QString nomeTemporario;
    {
        QTemporaryFile reserva(caminho + QStringLiteral(".novo-XXXXXX"));
        if (!reserva.open())
            throw DravolenError(QStringLiteral("cannot write in %1: %2")
                                    .arg(QDir::toNativeSeparators(QFileInfo(caminho).path()), reserva.errorString()));
        nomeTemporario = reserva.fileName();
    } // removed: IniFile writes a new file there, in the encoding of a new Config.ini
    const auto limpar = qScopeGuard([&] { QFile::remove(nomeTemporario); });
    {
        IniFile ini(nomeTemporario);
        ConfigBanco banco;
        banco.DriverID = driverSqlite().nomeLista;
        banco.Database = QDir::toNativeSeparators(base);
        banco.Gravar(ini);
        CompletarMapeamentoPadrao(ini);
        ConfigGeral().Gravar(ini);
        whatsapp.Gravar(ini);
        if (whatsapp.simulador()) {
            SimuladorConfig simulador;
            simulador.DestinosComErro = destinosRecusados();
            simulador.Gravar(ini);
        }
    }
    if (!QFile::rename(nomeTemporario, caminho)) {
        feito << QStringLiteral("Config.ini appeared meanwhile, left as it is: ") + QDir::toNativeSeparators(caminho);
        return;
    }
    feito << QStringLiteral("wrote ") + QDir::toNativeSeparators(caminho) + QStringLiteral(" (engine ") + whatsapp.Motor
            + QStringLiteral(")");
}

bool mesmoArquivo(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

void inserirExemplos(const QString &caminhoConfig, const QString &base, QStringList &feito)
{
    const IniFile ini(caminhoConfig);
    const ConfigBanco banco = ConfigBanco::Ler(ini);
    if (!ConfigWhatsApp::Ler(ini).simulador())
        throw DravolenError(QStringLiteral("%1 does not choose the sandbox engine (Motor=SIMULADOR in section "
                                           "WhatsApp): sample rows are never added for a real account")
                                .arg(QDir::toNativeSeparators(caminhoConfig)));
    if (banco.identificador() != driverSqlite().identificador
        || !mesmoArquivo(banco.Database.value_or(QString()), base))
        throw DravolenError(QStringLiteral("%1 does not use the folder's own table %2: sample rows are never added "
                                           "to another database")
                                .arg(QDir::toNativeSeparators(caminhoConfig), QDir::toNativeSeparators(base)));
    criarBaseSeFaltar(base, feito);

    const MapeamentoCampos mapa = LerMapeamento(ini);
    TFDConnection conexao;
    conexao.setLoginPrompt(false);
    conexao.setDriverID(driverSqlite().nomeLista);
    conexao.setIdentificador(driverSqlite().identificador);
    conexao.setDatabase(base);
    QString erro;
    if (!conexao.Open(erro))
        throw DravolenError(erro);
    {
        QSqlDatabase db = conexao.database();
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, 0)")
                          .arg(mapa.Tabela, mapa.CampoDestino, mapa.CampoTexto, mapa.CampoNomeArq, mapa.CampoArquivo,
                              mapa.CampoStatus));
        for (const LinhaExemplo &linha : LinhasExemplo) {
            query.addBindValue(QString::fromUtf8(linha.destino));
            query.addBindValue(QString::fromUtf8(linha.texto));
            query.addBindValue(linha.nomeArquivo ? QVariant(QString::fromUtf8(linha.nomeArquivo)) : QVariant());
            query.addBindValue(linha.conteudo ? QVariant(QByteArray(linha.conteudo)) : QVariant());
            if (!query.exec()) {
                erro = query.lastError().text();
                break;
            }
        }
        query.finish();
        if (erro.isEmpty() && !db.commit())
            erro = db.lastError().text();
        if (!erro.isEmpty())
            db.rollback();
    }
    conexao.Close();
    if (!erro.isEmpty())
        throw DravolenError(erro);
    feito << QStringLiteral("added %1 sample rows to %2").arg(LinhasExemplo.size()).arg(mapa.Tabela);
}

} // namespace

QStringList PrepararPastaExemplo(const PedidoPastaExemplo &pedido)
{
    ConfigWhatsApp whatsapp;
    whatsapp.Motor = pedido.motor.trimmed().toUpper();
    if (std::find(MotoresExemplo.begin(), MotoresExemplo.end(), whatsapp.Motor) == MotoresExemplo.end())
        throw DravolenError(QStringLiteral("unknown engine \"%1\": WEB or SIMULADOR").arg(pedido.motor));
    if (pedido.pasta.trimmed().isEmpty())
        throw DravolenError(QStringLiteral("no folder given"));

    const QString pastaDados = ObterPastaDados(QFileInfo(pedido.pasta).absoluteFilePath());
    const QString caminhoConfig = QDir(pastaDados).filePath(QStringLiteral("Config.ini"));
    const QString base = QDir(pastaDados).filePath(NomeBaseExemplo);

    QStringList feito;
    if (QFileInfo::exists(caminhoConfig)) {
        feito << QStringLiteral("Config.ini already there, left as it is: ") + QDir::toNativeSeparators(caminhoConfig);
    } else {
        if (pedido.exemplos && !whatsapp.simulador())
            throw DravolenError(QStringLiteral("sample rows go only to the sandbox engine (SIMULADOR), never to a "
                                               "real account"));
        criarBaseSeFaltar(base, feito);
        gravarConfig(caminhoConfig, base, whatsapp, feito);
    }
    if (pedido.exemplos)
        inserirExemplos(caminhoConfig, base, feito);
    return feito;
}
