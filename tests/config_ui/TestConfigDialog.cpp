/*
 * Gives each dialog case a fresh start: two new temporary folders, the data folder redirected
 * through DRAVOLEN_COMMON_APPDATA, and message box and picker scripts with nothing left over.
 */
#include "config_ui/TestConfigDialog.h"

#include "config/DataFolder.h"
#include "config_ui/TFrmConfigBanco.h"

#include <QDir>
#include <QtTest>

void TestConfigDialog::init()
{
    m_dadosComuns = std::make_unique<QTemporaryDir>();
    m_rascunho = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dadosComuns->isValid() && m_rascunho->isValid());
    qputenv("DRAVOLEN_COMMON_APPDATA", QFile::encodeName(m_dadosComuns->path()));
    m_boxes.clear();
    m_picker = ScriptedFilePicker();
}

void TestConfigDialog::cleanup()
{
    // An answer still queued means the dialog asked less often than the case scripted, so the case
    // fails here.
    QCOMPARE(m_boxes.pendingAnswers(), 0);
    QCOMPARE(m_picker.pendingAnswers(), 0);
    qunsetenv("DRAVOLEN_COMMON_APPDATA");
}

std::unique_ptr<TFrmConfigBanco> TestConfigDialog::abrirDialogo()
{
    auto dialogo = std::make_unique<TFrmConfigBanco>(m_boxes, m_picker);
    dialogo->show(); // FormShow loads the file
    return dialogo;
}

QString TestConfigDialog::caminhoConfig() const
{
    return ObterCaminhoConfig();
}

QString TestConfigDialog::pasta(const QString &relativo) const
{
    return QDir(m_rascunho->path()).filePath(relativo);
}

QTEST_MAIN(TestConfigDialog)
