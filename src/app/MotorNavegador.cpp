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
    return CriarMotorWeb(ObterSubpastaDados(QStringLiteral("browser")), pastaWaJs, QUrl(), config);
}
