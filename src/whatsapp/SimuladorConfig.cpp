#include "whatsapp/SimuladorConfig.h"
#include "config/ConfiguracaoIni.h"
#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "whatsapp/SimuladorEngine.h"

#include <QDir>
#include <QFileInfo>

SimuladorConfig SimuladorConfig::LerDoIni(const QString &caminhoConfig)
{
    const IniFile ini(caminhoConfig);
    const QString secao = QStringLiteral("Simulador");
    SimuladorConfig config;
    config.ConectarAposMs = qMax(0, ini.ReadInteger(secao, QStringLiteral("ConectarAposMs"), config.ConectarAposMs));
    config.AckAposMs = qMax(0, ini.ReadInteger(secao, QStringLiteral("AckAposMs"), config.AckAposMs));
    config.Ack = ini.ReadInteger(secao, QStringLiteral("Ack"), config.Ack);
    const QString numero = ini.ReadString(secao, QStringLiteral("Numero"), config.Numero).trimmed();
    if (!numero.isEmpty())
        config.Numero = numero;
    for (const QString &destino : ini.ReadString(secao, QStringLiteral("DestinosComErro"), QString()).split(u',')) {
        if (!destino.trimmed().isEmpty())
            config.DestinosComErro.append(destino.trimmed());
    }
    config.ErroConta = ini.ReadString(secao, QStringLiteral("ErroConta"), QString()).trimmed();
    QString saida = ini.ReadString(secao, QStringLiteral("Saida"), QString()).trimmed();
    if (saida.isEmpty())
        saida = QStringLiteral("SimuladorSaida.jsonl");
    config.Saida = QDir::cleanPath(QFileInfo(caminhoConfig).absoluteDir().absoluteFilePath(saida));
    return config;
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
