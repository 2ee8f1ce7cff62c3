#include "app/MotorNavegador.h"

#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "whatsapp/navegador/TWPPNavegadorEngine.h"
#include "whatsapp/web/TWPPWebEngine.h"

#include <QUrl>

std::unique_ptr<TWPPEngine> CriarMotorNavegadorConfigurado()
{
    const ConfigWhatsApp config = ConfigWhatsApp::Ler(IniFile(ObterCaminhoConfig()));
    const QString pastaWaJs = ObterSubpastaDados(QStringLiteral("wa-js"));
    if (config.navegador())
        return CriarMotorNavegador(ObterSubpastaDados(QStringLiteral("navegador")), pastaWaJs, config);
    // Tests of the whole program point the embedded browser at a stand-in WhatsApp Web on loopback.
    const QUrl standin(qEnvironmentVariable("DRAVOLEN_WHATSAPP_WEB_SUBSTITUTO"));
    return CriarMotorWeb(ObterSubpastaDados(QStringLiteral("browser")), pastaWaJs, standin, config);
}
