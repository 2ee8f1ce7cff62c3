#include "TFrmConfigBanco.h"
#include "ui_TFrmConfigBanco.h"

#include "CriacaoBase.h"
#include "DataFolder.h"
#include "DravolenError.h"
#include "IniFile.h"
#include "Mapeamento.h"
#include "MessageBoxes.h"
#include "ModeloCacheIDs.h"
#include "Senha.h"
#include "SenhaPadraoFirebird.h"
#include "TesteConexao.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>

namespace {

const QString kBanco = QStringLiteral("Banco");
const QString kConfig = QStringLiteral("Config");

// The driver identifiers in the form Config.ini stores them.
const QStringList kDrivers = { QStringLiteral("FB"), QStringLiteral("ORA"), QStringLiteral("MySQL"),
    QStringLiteral("PG"), QStringLiteral("MSSQL"), QStringLiteral("SQLite"), QStringLiteral("DBF"),
    QStringLiteral("Paradox"), QStringLiteral("INI") };

// Position of "3. Apagar apos X dias" in the cleanup list.
constexpr int kModoApagarAposDias = 2;

bool driverDePasta(const QString &tipo)
{
    return tipo == QLatin1String("DBF") || tipo == QLatin1String("PARADOX") || tipo == QLatin1String("INI");
}

// The folder part of a path, with its trailing separator.
QString pastaDoArquivo(const QString &path)
{
    const int fim = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.left(fim + 1);
}

} // namespace

TFrmConfigBanco::TFrmConfigBanco(MessageBoxes &boxes, FilePicker &picker, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint)
    , ui(new Ui::TFrmConfigBanco)
    , m_boxes(boxes)
    , m_picker(picker)
    , FSenhaPadraoFB(SenhaPadraoFirebirdInicial())
    , m_modeloIDs(new ModeloCacheIDs(this))
{
    ui->setupUi(this);
    setFixedSize(520, 580);
    ui->gridIDs->setModel(m_modeloIDs);
    for (int coluna = 0; coluna < int(ModeloCacheIDs::LargurasColunas.size()); ++coluna)
        ui->gridIDs->setColumnWidth(coluna, ModeloCacheIDs::LargurasColunas[size_t(coluna)]);
    ui->edtPass->setText(FSenhaPadraoFB);
    ui->edtDiasLimpeza->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edtDiasLimpeza));

    connect(ui->cbDriver, &QComboBox::currentIndexChanged, this, &TFrmConfigBanco::cbDriverChange);
    connect(ui->cbModoLimpeza, &QComboBox::currentIndexChanged, this, &TFrmConfigBanco::cbModoLimpezaChange);
    connect(ui->btnBuscaBase, &QPushButton::clicked, this, &TFrmConfigBanco::btnBuscaBaseClick);
    connect(ui->btnSalvar, &QPushButton::clicked, this, &TFrmConfigBanco::btnSalvarClick);
    connect(ui->btnCancelar, &QPushButton::clicked, this, &TFrmConfigBanco::btnCancelarClick);
    connect(ui->btnTestar, &QPushButton::clicked, this, &TFrmConfigBanco::btnTestarClick);
    connect(ui->btnCriarBase, &QPushButton::clicked, this, &TFrmConfigBanco::btnCriarBaseClick);
    connect(ui->btnAtualizarIDs, &QPushButton::clicked, this, &TFrmConfigBanco::btnAtualizarIDsClick);
}

TFrmConfigBanco::~TFrmConfigBanco() = default;

void TFrmConfigBanco::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TFrmConfigBanco::FormShow()
{
    ui->PageControl1->setCurrentIndex(0);
    {
        // Loading is not a user's choice: the adjustment runs once, after every field is loaded.
        const QSignalBlocker bloqueioDriver(ui->cbDriver);
        const QSignalBlocker bloqueioLimpeza(ui->cbModoLimpeza);
        ui->cbDriver->clear();
        ui->cbDriver->addItems(kDrivers);

        try {
            IniFile ini(ObterCaminhoConfig());
            CompletarMapeamentoPadrao(ini);
            FSenhaPadraoFB = SenhaPadraoFirebird(ini);

            const QString driver = ini.ReadString(kBanco, QStringLiteral("DriverID"), QStringLiteral("FB"));
            int indice = -1;
            for (int i = 0; i < kDrivers.size() && indice < 0; ++i) {
                if (kDrivers.at(i).compare(driver, Qt::CaseInsensitive) == 0)
                    indice = i;
            }
            ui->cbDriver->setCurrentIndex(qMax(indice, 0));

            ui->edtHost->setText(ini.ReadString(kBanco, QStringLiteral("Server"), QStringLiteral("127.0.0.1")));
            ui->edtPorta->setText(ini.ReadString(kBanco, QStringLiteral("Port"), QString()));
            ui->edtBanco->setText(ini.ReadString(kBanco, QStringLiteral("Database"), QString()));
            ui->edtUser->setText(ini.ReadString(kBanco, QStringLiteral("User_Name"), QString()));
            ui->edtPass->setText(RevelarSenha(ini.ReadString(kBanco, QStringLiteral("Password"), QString())));

            const int modo = ini.ReadInteger(kConfig, QStringLiteral("CleanMode"), 0);
            ui->cbModoLimpeza->setCurrentIndex(modo >= 0 && modo < ui->cbModoLimpeza->count() ? modo : -1);
            ui->edtDiasLimpeza->setText(ini.ReadString(kConfig, QStringLiteral("CleanDays"), QStringLiteral("30")));
            ui->chkAdd55->setChecked(ini.ReadBool(kConfig, QStringLiteral("Add55"), true));

            const MapeamentoCampos mapa = LerMapeamento(ini);
            ui->edtMapTabela->setText(mapa.Tabela);
            ui->edtMapID->setText(mapa.CampoID);
            ui->edtMapDestino->setText(mapa.CampoDestino);
            ui->edtMapTexto->setText(mapa.CampoTexto);
            ui->edtMapArquivo->setText(mapa.CampoArquivo);
            ui->edtMapNomeArq->setText(mapa.CampoNomeArq);
            ui->edtMapStatus->setText(mapa.CampoStatus);
            ui->edtMapDataProc->setText(mapa.CampoDataProc);
            ui->edtMapHoraProc->setText(mapa.CampoHoraProc);
        } catch (const DravolenError &e) {
            m_boxes.error(e.message());
        }
    }
    cbDriverChange();
    cbModoLimpezaChange();
    CarregarCacheIDs();
}

void TFrmConfigBanco::cbDriverChange()
{
    if (isVisible())
        AjustarCamposPorDriver(ui->cbDriver->currentText());
}

void TFrmConfigBanco::AjustarCamposPorDriver(const QString &driver)
{
    const QString tipo = driver.toUpper();
    QLineEdit *porta = ui->edtPorta;
    QLineEdit *user = ui->edtUser;
    QLineEdit *pass = ui->edtPass;

    // Only the named port values are replaced, so a port the user typed for another server survives.
    const auto portaPadrao = [porta](const QString &padrao, const QStringList &substituidas) {
        if (porta->text().isEmpty() || substituidas.contains(porta->text()))
            porta->setText(padrao);
    };
    const auto padraoSeVazio = [](QLineEdit *campo, const QString &padrao) {
        if (campo->text().isEmpty())
            campo->setText(padrao);
    };

    bool buscaHabilitada = true;
    bool editaveis = true;
    QString dica;
    if (tipo == QLatin1String("FB")) {
        portaPadrao(QStringLiteral("3050"), { QStringLiteral("3306"), QStringLiteral("1521") });
        padraoSeVazio(user, QStringLiteral("sysdba"));
        padraoSeVazio(pass, FSenhaPadraoFB);
        dica = QStringLiteral("C:\\Caminho\\Banco.fdb");
    } else if (tipo == QLatin1String("ORA")) {
        portaPadrao(QStringLiteral("1521"), { QStringLiteral("3050") });
        buscaHabilitada = false;
        dica = QStringLiteral("Nome do Serviço ou SID (Ex: XE)");
    } else if (tipo == QLatin1String("MYSQL")) {
        portaPadrao(QStringLiteral("3306"), { QStringLiteral("3050") });
        padraoSeVazio(user, QStringLiteral("root"));
        buscaHabilitada = false;
        dica = QStringLiteral("Nome do Banco");
    } else if (tipo == QLatin1String("PG")) {
        portaPadrao(QStringLiteral("5432"), { QStringLiteral("3050") });
        padraoSeVazio(user, QStringLiteral("postgres"));
        buscaHabilitada = false;
        dica = QStringLiteral("Nome do Banco");
    } else if (tipo == QLatin1String("MSSQL")) {
        portaPadrao(QStringLiteral("1433"), { QStringLiteral("3050") });
        padraoSeVazio(user, QStringLiteral("sa"));
        buscaHabilitada = false;
        dica = QStringLiteral("Nome do Banco");
    } else if (tipo == QLatin1String("SQLITE")) {
        porta->clear();
        user->clear();
        pass->clear();
        dica = QStringLiteral("C:\\Dados\\banco.db");
    } else if (driverDePasta(tipo)) {
        porta->clear();
        user->clear();
        pass->clear();
        ui->edtHost->clear();
        editaveis = false;
        dica = QStringLiteral("C:\\Pasta\\Dos\\Arquivos");
    }

    ui->btnBuscaBase->setEnabled(buscaHabilitada);
    ui->edtBanco->setPlaceholderText(dica);
    for (QLineEdit *campo : { ui->edtHost, porta, user, pass })
        campo->setEnabled(editaveis);

    QString legenda;
    if (tipo == QLatin1String("SQLITE"))
        legenda = QStringLiteral("Criar Base de Dados SQLite Vazia");
    else if (tipo == QLatin1String("DBF"))
        legenda = QStringLiteral("Criar Tabela DBF na Pasta");
    else if (tipo == QLatin1String("PARADOX"))
        legenda = QStringLiteral("Criar Tabela Paradox na Pasta");
    else if (tipo == QLatin1String("INI"))
        legenda = QStringLiteral("Gerar Modelo de Arquivo INI");
    if (!legenda.isEmpty())
        ui->btnCriarBase->setText(legenda);
    ui->btnCriarBase->setVisible(!legenda.isEmpty());

    const bool modoIni = tipo == QLatin1String("INI");
    if (modoIni)
        ExibirModeloArquivoIni();
    ui->gbMapeamento->setVisible(!modoIni);
    ui->Memo1->setVisible(modoIni);
}

void TFrmConfigBanco::ExibirModeloArquivoIni()
{
    ui->Memo1->setPlainText(QStringList {
        QStringLiteral("--- MODELO DE ARQUIVO INI ---"),
        QStringLiteral("Salve arquivos .ini na pasta configurada."),
        QStringLiteral("O sistema processa e APAGA o arquivo após o envio."),
        QString(),
        QStringLiteral("[ENVIO]"),
        QStringLiteral("DESTINO=5511999998888"),
        QStringLiteral("TEXTO=Ola, seu boleto vence hoje."),
        QStringLiteral("ARQUIVO=C:\\Sistema\\Boletos\\Boleto123.pdf"),
        QString(),
        QStringLiteral("; O nome do arquivo INI pode ser qualquer um (ex: 001.ini)"),
        QStringLiteral("se voce quer uma quebra de linha, use \\n"),
    }
                                .join(QLatin1Char('\n')));
}

void TFrmConfigBanco::cbModoLimpezaChange()
{
    const bool porDias = ui->cbModoLimpeza->currentIndex() == kModoApagarAposDias;
    ui->Label8->setVisible(porDias);
    ui->edtDiasLimpeza->setVisible(porDias);
}

void TFrmConfigBanco::btnBuscaBaseClick()
{
    const QString tipo = ui->cbDriver->currentText().toUpper();
    const bool pasta = driverDePasta(tipo);
    if (pasta) {
        // A folder is wanted: the user confirms any name in it, even one that does not exist.
        m_openDialog1.filter = QStringLiteral("Todos (*.*)|*.*");
        m_openDialog1.fileName = QStringLiteral("Selecione_Qualquer_Arquivo_Na_Pasta");
        m_openDialog1.title = QStringLiteral("Selecione a PASTA onde ficarão os arquivos");
    } else if (tipo == QLatin1String("SQLITE")) {
        m_openDialog1.filter = QStringLiteral("Banco SQLite (*.db;*.sqlite)|*.db;*.sqlite|Todos (*.*)|*.*");
    } else {
        m_openDialog1.filter = QStringLiteral("Banco Firebird (*.fdb;*.gdb)|*.fdb;*.gdb|Todos (*.*)|*.*");
    }

    QString escolhido;
    if (!m_picker.openFile(m_openDialog1, escolhido))
        return;
    m_openDialog1.fileName = escolhido;
    ui->edtBanco->setText(pasta ? pastaDoArquivo(escolhido) : escolhido);
}

void TFrmConfigBanco::btnSalvarClick()
{
    if (ui->edtBanco->text().trimmed().isEmpty()) {
        m_boxes.information(QStringLiteral("Informe o Banco de Dados (ou Pasta)."));
        ui->edtBanco->setFocus();
        return;
    }

    try {
        IniFile ini(ObterCaminhoConfig());
        // Every key on every save, hidden and disabled fields included.
        ini.WriteString(kBanco, QStringLiteral("DriverID"), ui->cbDriver->currentText());
        ini.WriteString(kBanco, QStringLiteral("Server"), ui->edtHost->text());
        ini.WriteString(kBanco, QStringLiteral("Port"), ui->edtPorta->text());
        ini.WriteString(kBanco, QStringLiteral("Database"), ui->edtBanco->text());
        ini.WriteString(kBanco, QStringLiteral("User_Name"), ui->edtUser->text());
        ini.WriteString(kBanco, QStringLiteral("Password"), ProtegerSenha(ui->edtPass->text()));

        ini.WriteInteger(kConfig, QStringLiteral("CleanMode"), ui->cbModoLimpeza->currentIndex());
        ini.WriteString(kConfig, QStringLiteral("CleanDays"), ui->edtDiasLimpeza->text());
        ini.WriteBool(kConfig, QStringLiteral("Add55"), ui->chkAdd55->isChecked());

        const QLineEdit *const edits[] = { ui->edtMapTabela, ui->edtMapID, ui->edtMapDestino, ui->edtMapTexto,
            ui->edtMapArquivo, ui->edtMapNomeArq, ui->edtMapStatus, ui->edtMapDataProc, ui->edtMapHoraProc };
        for (size_t i = 0; i < CamposMapeamento.size(); ++i)
            ini.WriteString(SecaoMapeamento, CamposMapeamento[i].chave, edits[i]->text());
    } catch (const DravolenError &e) {
        m_boxes.error(e.message());
        return;
    }

    m_boxes.information(QStringLiteral("Configurações salvas com sucesso!"));
    accept();
}

void TFrmConfigBanco::btnCancelarClick()
{
    reject();
}

void TFrmConfigBanco::btnTestarClick()
{
    CamposConexaoTeste campos;
    campos.driver = ui->cbDriver->currentText();
    campos.host = ui->edtHost->text();
    campos.porta = ui->edtPorta->text();
    campos.banco = ui->edtBanco->text();
    campos.usuario = ui->edtUser->text();
    campos.senha = ui->edtPass->text();
    TestarConexao(campos, m_boxes, [](bool espera) {
        if (espera)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TFrmConfigBanco::btnCriarBaseClick()
{
    if (CriarBaseIntegracao(ui->cbDriver->currentText(), ui->edtBanco->text(), m_boxes)
        == ResultadoCriacaoBase::CaminhoVazio)
        ui->edtBanco->setFocus();
}

void TFrmConfigBanco::btnAtualizarIDsClick()
{
    CarregarCacheIDs();
}

void TFrmConfigBanco::CarregarCacheIDs()
{
    const ModeloCacheIDs::Rotulos rotulos = m_modeloIDs->CarregarCacheIDs();
    // A path that could not be found leaves its label as it was.
    if (!rotulos.lblPathIniInfo.isEmpty())
        ui->lblPathIniInfo->setText(rotulos.lblPathIniInfo);
    if (!rotulos.lblPathCacheInfo.isEmpty())
        ui->lblPathCacheInfo->setText(rotulos.lblPathCacheInfo);
    ui->lblTotalIDs->setText(rotulos.lblTotalIDs);
}
