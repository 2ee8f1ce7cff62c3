#include "whatsapp/SimuladorConfig.h"
#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "whatsapp/SimuladorEngine.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSecao = QStringLiteral("Simulador");

} // namespace

SimuladorConfig SimuladorConfig::LerDoIni(const QString &caminhoConfig)
{
    const IniFile ini(caminhoConfig);
    SimuladorConfig config;
    config.ConectarAposMs = qMax(0, ini.ReadInteger(kSecao, QStringLiteral("ConectarAposMs"), config.ConectarAposMs));
    config.AckAposMs = qMax(0, ini.ReadInteger(kSecao, QStringLiteral("AckAposMs"), config.AckAposMs));
    config.DuracaoEnvioMs = qMax(0, ini.ReadInteger(kSecao, QStringLiteral("DuracaoEnvioMs"), config.DuracaoEnvioMs));
    config.Ack = ini.ReadInteger(kSecao, QStringLiteral("Ack"), config.Ack);
    const QString numero = ini.ReadString(kSecao, QStringLiteral("Numero"), config.Numero).trimmed();
    if (!numero.isEmpty())
        config.Numero = numero;
    for (const QString &destino : ini.ReadString(kSecao, QStringLiteral("DestinosComErro"), QString()).split(u',')) {
        if (!destino.trimmed().isEmpty())
            config.DestinosComErro.append(destino.trimmed());
    }
    config.ErroConta = ini.ReadString(kSecao, QStringLiteral("ErroConta"), QString()).trimmed();
    QString saida = ini.ReadString(kSecao, QStringLiteral("Saida"), QString()).trimmed();
    if (saida.isEmpty())
        saida = QStringLiteral("SimuladorSaida.jsonl");
    config.Saida = QDir::cleanPath(QFileInfo(caminhoConfig).absoluteDir().absoluteFilePath(saida));
    return config;
}

void SimuladorConfig::Gravar(IniFile &ini) const
{
    ini.WriteInteger(kSecao, QStringLiteral("ConectarAposMs"), ConectarAposMs);
    ini.WriteInteger(kSecao, QStringLiteral("AckAposMs"), AckAposMs);
    ini.WriteInteger(kSecao, QStringLiteral("DuracaoEnvioMs"), DuracaoEnvioMs);
    ini.WriteInteger(kSecao, QStringLiteral("Ack"), Ack);
    ini.WriteString(kSecao, QStringLiteral("DestinosComErro"), DestinosComErro.join(u','));
    ini.WriteString(kSecao, QStringLiteral("Numero"), Numero);
    ini.WriteString(kSecao, QStringLiteral("ErroConta"), ErroConta);
    if (!Saida.isEmpty())
        ini.WriteString(kSecao, QStringLiteral("Saida"), Saida);
}

int SimuladorConfig::codigoErroConta() const
{
    bool ok = false;
    const int codigo = ErroConta.trimmed().toInt(&ok);
    return ok && codigo > 0 ? codigo : 0;
}

std::unique_ptr<TWPPEngine> CriarMotorSimulador()
{
    return std::make_unique<SimuladorEngine>(SimuladorConfig::LerDoIni(ObterCaminhoConfig()));
}

bool MotorSimuladorEscolhido()
{
    return ConfigWhatsApp::Ler(IniFile(ObterCaminhoConfig())).simulador();
}
