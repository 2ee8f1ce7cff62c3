#include "config_ui/TFrmConfigBanco.h"
#include "ui_TFrmConfigBanco.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "config/JanelaSilencio.h"
#include "config/Mapeamento.h"
#include "config/MessageBoxes.h"
#include "config_ui/CentralizarJanela.h"
#include "config_ui/SenhaPadraoFirebird.h"
#include "database/CriacaoBase.h"
#include "database/DriverBanco.h"
#include "database/SqlDialeto.h"
#include "database/TesteConexao.h"
#include "dispatch/ModeloCacheIDs.h"
#include "platform/DravolenError.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>
#include <numeric>

namespace {

// Position of "3. Apagar apos X dias" in the cleanup list.
constexpr int kModoApagarAposDias = 2;

// Narrowest the identifier and profile-name columns of the learned IDs become to let the others show.
constexpr int LarguraMinimaColunaID = 40;

// The mapping's fields, each with the name it edits.
std::array<std::pair<QLineEdit *, QString MapeamentoCampos::*>, 9> CamposMapa(const Ui::TFrmConfigBanco &ui)
{
    return { { { ui.edtMapTabela, &MapeamentoCampos::Tabela }, { ui.edtMapID, &MapeamentoCampos::CampoID },
        { ui.edtMapDestino, &MapeamentoCampos::CampoDestino }, { ui.edtMapTexto, &MapeamentoCampos::CampoTexto },
        { ui.edtMapArquivo, &MapeamentoCampos::CampoArquivo }, { ui.edtMapNomeArq, &MapeamentoCampos::CampoNomeArq },
        { ui.edtMapStatus, &MapeamentoCampos::CampoStatus }, { ui.edtMapDataProc, &MapeamentoCampos::CampoDataProc },
        { ui.edtMapHoraProc, &MapeamentoCampos::CampoHoraProc } } };
}

// The folder part of a path, with its trailing separator.
QString pastaDoArquivo(const QString &path)
{
    const int fim = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
    return path.left(fim + 1);
}

// Where the picker opens: the configured folder (a folder driver) or the configured file's folder,
// when it exists on this machine; a relative path counts from the working folder, the program's, as
// the connection takes it. Empty otherwise (the picker's own choice).
QString PastaInicialSeletor(const QString &banco, bool pasta)
{
    const QString caminho = banco.trimmed();
    if (caminho.isEmpty())
        return {};
    const QFileInfo info(QDir::current(), QDir::fromNativeSeparators(caminho));
    const QString candidata = pasta && info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return QFileInfo(candidata).isDir() ? QDir::cleanPath(candidata) : QString();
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
    ui->gridIDs->setWordWrap(false); // one line per mapping, as a string grid shows it
    AjustarColunasIDs();
    // The vertical scroll bar comes and goes with the number of mappings, and the columns with it.
    ui->gridIDs->viewport()->installEventFilter(this);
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
    if (!event->spontaneous()) {
        // Over the console that opened it (its parent, when the console is on screen), else the screen.
        CentralizarJanela(*this, parentWidget());
        FormShow();
    }
}

bool TFrmConfigBanco::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->gridIDs->viewport() && event->type() == QEvent::Resize)
        AjustarColunasIDs();
    return QDialog::eventFilter(watched, event);
}

void TFrmConfigBanco::AjustarColunasIDs()
{
    // The designed widths add up to more than the grid shows inside the tab. Rather than cut the last
    // column, the identifier and the profile name (long texts, elided anyway) give up the difference in
    // proportion to their widths; the phone and the date keep theirs and are read whole.
    std::array<int, 4> larguras = ModeloCacheIDs::LargurasColunas;
    const int falta = std::accumulate(larguras.begin(), larguras.end(), 0) - ui->gridIDs->viewport()->width();
    if (falta > 0) {
        const int doId = falta * larguras[1] / (larguras[1] + larguras[2]);
        larguras[1] = qMax(larguras[1] - doId, LarguraMinimaColunaID);
        larguras[2] = qMax(larguras[2] - (falta - doId), LarguraMinimaColunaID);
    }
    for (int coluna = 0; coluna < int(larguras.size()); ++coluna)
        ui->gridIDs->setColumnWidth(coluna, larguras[size_t(coluna)]);
}

void TFrmConfigBanco::FormShow()
{
    ui->PageControl1->setCurrentIndex(0);
    {
        // Loading is not a user's choice: the adjustment runs once, after every field is loaded.
        const QSignalBlocker bloqueioDriver(ui->cbDriver);
        const QSignalBlocker bloqueioLimpeza(ui->cbModoLimpeza);
        ui->cbDriver->clear();
        const QStringList drivers = NomesListaDrivers();
        ui->cbDriver->addItems(drivers);

        try {
            IniFile ini(ObterCaminhoConfig());
            CompletarMapeamentoPadrao(ini);
            const ConfigBanco banco = ConfigBanco::Ler(ini);
            FSenhaPadraoFB = SenhaPadraoFirebird(banco);

            int indice = -1;
            for (int i = 0; i < drivers.size() && indice < 0; ++i) {
                if (drivers.at(i).compare(banco.DriverID, Qt::CaseInsensitive) == 0)
                    indice = i;
            }
            ui->cbDriver->setCurrentIndex(qMax(indice, 0));

            ui->edtHost->setText(banco.Server.value_or(QString(ConfigBanco::ServidorPadrao)));
            ui->edtPorta->setText(banco.Port.value_or(QString()));
            ui->edtBanco->setText(banco.Database.value_or(QString()));
            ui->edtUser->setText(banco.User_Name);
            ui->edtPass->setText(banco.Password);

            const ConfigGeral geral = ConfigGeral::Ler(ini);
            const int modo = geral.CleanMode;
            ui->cbModoLimpeza->setCurrentIndex(modo >= 0 && modo < ui->cbModoLimpeza->count() ? modo : -1);
            ui->edtDiasLimpeza->setText(geral.CleanDays);
            ui->chkAdd55->setChecked(geral.Add55);
            ui->edtLimitePorHora->setValue(qMax(0, geral.LimitePorHora));
            ui->edtLimitePorDia->setValue(qMax(0, geral.LimitePorDia));
            ui->edtHorarioSilencio->setText(geral.HorarioSilencio);
            ui->edtPausaAposFalhas->setValue(qMax(0, geral.PausaAposFalhas));
            ui->edtPausaMinutos->setValue(geral.PausaMinutos);
            ui->edtMaxTentativas->setValue(qMax(0, geral.MaxTentativas));
            ui->edtStatusFalha->setValue(geral.StatusFalha);

            const MapeamentoCampos mapa = LerMapeamento(ini);
            for (const auto &[campo, valor] : CamposMapa(*ui))
                campo->setText(mapa.*valor);
            ui->edtCampoErro->setText(mapa.CampoErro);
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
    const DriverBanco *linha = DriverPorIdentificador(driver);
    QLineEdit *porta = ui->edtPorta;
    QLineEdit *user = ui->edtUser;
    QLineEdit *pass = ui->edtPass;

    const auto padraoSeVazio = [](QLineEdit *campo, const QString &padrao) {
        if (campo->text().isEmpty())
            campo->setText(padrao);
    };

    bool buscaHabilitada = true;
    bool editaveis = true;
    QString dica;
    if (linha) {
        buscaHabilitada = linha->buscaBanco;
        dica = QString::fromUtf8(linha->dicaBanco);
        if (linha->fonte == FonteDados::Servidor) {
            // Only the named port values are replaced, so a port the user typed for another server
            // survives.
            const QString atual = porta->text();
            bool substituir = atual.isEmpty();
            for (const int substituida : linha->portasSubstituidas)
                substituir = substituir || (substituida > 0 && atual == QString::number(substituida));
            if (substituir)
                porta->setText(QString::number(linha->portaPadrao));
            if (!linha->usuarioPadrao.isEmpty())
                padraoSeVazio(user, linha->usuarioPadrao);
            if (linha->acesso == AcessoQt::Firebird)
                padraoSeVazio(pass, FSenhaPadraoFB);
        } else {
            porta->clear();
            user->clear();
            pass->clear();
            if (linha->dePasta()) {
                ui->edtHost->clear();
                editaveis = false;
            }
        }
    }

    ui->btnBuscaBase->setEnabled(buscaHabilitada);
    ui->edtBanco->setPlaceholderText(dica);
    for (QLineEdit *campo : { ui->edtHost, porta, user, pass })
        campo->setEnabled(editaveis);

    const QString legenda = linha ? QString::fromUtf8(linha->legendaCriacao) : QString();
    if (!legenda.isEmpty())
        ui->btnCriarBase->setText(legenda);
    ui->btnCriarBase->setVisible(!legenda.isEmpty());

    const bool modoIni = linha && linha->modoPastaINI();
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
    const DriverBanco *linha = DriverPorIdentificador(ui->cbDriver->currentText());
    const bool pasta = linha && linha->dePasta();
    m_openDialog1.filter = linha ? QString(linha->filtroArquivo) : QString(DriverPadrao().filtroArquivo);
    if (pasta) {
        // A folder is wanted: the user confirms any name in it, even one that does not exist.
        m_openDialog1.fileName = QStringLiteral("Selecione_Qualquer_Arquivo_Na_Pasta");
        m_openDialog1.title = QStringLiteral("Selecione a PASTA onde ficarão os arquivos");
    }

    m_openDialog1.folder = PastaInicialSeletor(ui->edtBanco->text(), pasta);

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

    if (!JanelaSilencio::Valido(ui->edtHorarioSilencio->text())) {
        m_boxes.information(
            QStringLiteral("Horário de silêncio inválido. Use HH:MM-HH:MM (ex: 22:00-07:00) ou deixe em branco."));
        ui->PageControl1->setCurrentWidget(ui->TabRegras);
        ui->edtHorarioSilencio->setFocus();
        return;
    }

    if (!ConfigGeral::StatusFalhaValido(ui->edtStatusFalha->value())) {
        m_boxes.information(QStringLiteral(
            "Status ao desistir inválido: 0, 1 e 2 são os status do próprio envio. Use outro valor (ex: -1)."));
        ui->PageControl1->setCurrentWidget(ui->TabRegras);
        ui->edtStatusFalha->setFocus();
        return;
    }

    QString erroCampo;
    const QString campoErro = ui->edtCampoErro->text().trimmed();
    if (!campoErro.isEmpty() && !IdentificadorSqlValido(campoErro, &erroCampo)) {
        m_boxes.information(erroCampo);
        ui->PageControl1->setCurrentWidget(ui->TabRegras);
        ui->edtCampoErro->setFocus();
        return;
    }

    try {
        IniFile ini(ObterCaminhoConfig());
        // Every key on every save, hidden and disabled fields included.
        ConfigBanco banco;
        banco.DriverID = ui->cbDriver->currentText();
        banco.Server = ui->edtHost->text();
        banco.Port = ui->edtPorta->text();
        banco.Database = ui->edtBanco->text();
        banco.User_Name = ui->edtUser->text();
        banco.Password = ui->edtPass->text();
        banco.Gravar(ini);

        ConfigGeral geral;
        geral.CleanMode = ui->cbModoLimpeza->currentIndex();
        geral.CleanDays = ui->edtDiasLimpeza->text();
        geral.Add55 = ui->chkAdd55->isChecked();
        geral.LimitePorHora = ui->edtLimitePorHora->value();
        geral.LimitePorDia = ui->edtLimitePorDia->value();
        geral.HorarioSilencio = ui->edtHorarioSilencio->text().trimmed();
        geral.PausaAposFalhas = ui->edtPausaAposFalhas->value();
        geral.PausaMinutos = ui->edtPausaMinutos->value();
        geral.MaxTentativas = ui->edtMaxTentativas->value();
        geral.StatusFalha = ui->edtStatusFalha->value();
        geral.Gravar(ini);

        MapeamentoCampos mapa;
        for (const auto &[campo, valor] : CamposMapa(*ui))
            mapa.*valor = campo->text();
        mapa.CampoErro = campoErro;
        GravarMapeamento(ini, mapa);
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
    // The status table under the name Config.ini gives it, so that a table set by hand beforehand is
    // the one made.
    QString tabelaEstado;
    try {
        tabelaEstado = ConfigMonitor::Ler(IniFile(ObterCaminhoConfig())).TabelaEstado;
    } catch (const DravolenError &) {
        // No data folder: the suggested name.
    }
    if (CriarBaseIntegracao(
            ui->cbDriver->currentText(), ui->edtBanco->text(), m_boxes, TabelaEstadoACriar(tabelaEstado))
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
