/*
 * Holds one Qt Test class whose cases are spread by theme over several source files, together with
 * the helpers they share. A case prepares its files, scripts the answers for boxes and picker,
 * opens the dialog and then works it through child controls found by object name. The folders and
 * both scripts are renewed before each case, so cases do not depend on one another.
 */
#pragma once

#include "common/ScriptedFilePicker.h"
#include "common/ScriptedMessageBoxes.h"

#include <QObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

// Enough for the unique_ptr in the signature below; a source that receives the dialog, and so
// destroys it, must include TFrmConfigBanco.h.
class TFrmConfigBanco;

class TestConfigDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // The dialog (TestConfigDialogFormulario.cpp)
    void ajustePorDriver_data();
    void ajustePorDriver();
    void semArquivoDeConfiguracao();
    void senhaPadraoFirebirdVemDaConfiguracao();
    void driverGravado_data();
    void driverGravado();
    void sqliteGravadoComUsuario();
    void modoLimpeza_data();
    void modoLimpeza();
    void salvarGravaTodasAsChaves();
    void salvarRecusaBancoEmBranco();
    void limitesDeEnvio_data();
    void limitesDeEnvio();
    void falhasEDesistencia_data();
    void falhasEDesistencia();
    void cancelarGravaSoMapeamento_data();
    void cancelarGravaSoMapeamento();
    void buscaBase_data();
    void buscaBase();
    void seletorAbreNaPastaConfigurada_data();
    void seletorAbreNaPastaConfigurada();
    void centradoNoConsole_data();
    void centradoNoConsole();
    void teclado_data();
    void teclado();

    // The cache tab, the connection test and the picker (TestConfigDialogAbaCacheTeste.cpp)
    void abaCacheIDs_data();
    void abaCacheIDs();
    void colunasDaAbaCache_data();
    void colunasDaAbaCache();
    void testarPeloDialogo_data();
    void testarPeloDialogo();
    void filtrosDoSeletor_data();
    void filtrosDoSeletor();
    void seletorDeArquivos_data();
    void seletorDeArquivos();

    // The start-up check (TestConfigDialogVerificacao.cpp)
    void verificacaoFalhaENao();
    void verificacaoSimECancelar();
    void verificacaoSimESalvarFonteQueFunciona();
    void verificacaoPastaDeDadosImpossivel();
    void verificacaoSemFonteConfigurada_data();
    void verificacaoSemFonteConfigurada();
    void verificacaoAutomaticaAteFuncionar();
    void verificacaoAutomaticaEncerrada();
    void configBancoECancelar();

    // Table creation (TestConfigDialogCriacaoBase.cpp)
    void criacaoMensagens_data();
    void criacaoMensagens();
    void criacaoSqliteNovaENuncaRecriada();
    void criacaoIniDuasVezes();
    void criacaoPeloBotaoDoDialogo();

private:
    // Returns the dialog already shown and loaded, so files it should find must exist before the
    // call. The caller owns it.
    std::unique_ptr<TFrmConfigBanco> abrirDialogo();
    QString caminhoConfig() const;
    QString pasta(const QString &relativo) const; // a path inside the scratch folder

    std::unique_ptr<QTemporaryDir> m_dadosComuns; // DRAVOLEN_COMMON_APPDATA
    std::unique_ptr<QTemporaryDir> m_rascunho; // folders and files the cases make
    ScriptedMessageBoxes m_boxes;
    ScriptedFilePicker m_picker;
};

// A child control of the dialog by its object name; fails the test when it is missing.
template <typename T> T *controle(QObject *dialogo, const char *nome)
{
    // findChild searches the whole tree below the dialog, tab pages included, and matches type as
    // well as name. qFatal ends the program, so callers use the result without a null check.
    T *c = dialogo->findChild<T *>(QLatin1String(nome));
    if (!c)
        qFatal("control %s not found", nome);
    return c;
}

inline void clicar(QObject *dialogo, const char *botao)
{
    // click() does nothing on a disabled button.
    controle<QPushButton>(dialogo, botao)->click();
}
