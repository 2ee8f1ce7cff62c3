#include "database/FonteConfigurada.h"

#include "config/DataFolder.h"
#include "config/IniFile.h"
#include "database/DriverBanco.h"
#include "database/TFDConnection.h"
#include "platform/AssinaturaArquivo.h"

#include <QHash>
#include <QMutex>

namespace {

struct Lida
{
    platform::AssinaturaArquivo assinatura;
    std::shared_ptr<const FonteConfigurada> fonte;
};

QMutex g_mutex;
QHash<QString, Lida> g_lidas; // one entry per Config.ini path (a test changes the data folder)

std::shared_ptr<const FonteConfigurada> ler(const QString &caminho)
{
    auto fonte = std::make_shared<FonteConfigurada>();
    fonte->caminho = caminho;
    const IniFile ini(caminho);
    fonte->banco = ConfigBanco::Ler(ini);
    fonte->mapeamento = LerMapeamento(ini);
    fonte->geral = ConfigGeral::Ler(ini);
    fonte->monitor = ConfigMonitor::Ler(ini);
    TFDConnection modelo;
    ConfigurarParametros(modelo, fonte->banco);
    fonte->chaveConexao = modelo.chaveConfiguracao();
    return fonte;
}

} // namespace

bool FonteConfigurada::modoPastaINI() const
{
    const DriverBanco *driver = DriverPorIdentificador(banco.identificador());
    return driver && driver->modoPastaINI();
}

std::shared_ptr<const FonteConfigurada> FonteConfigurada::Atual()
{
    return Atual(ObterCaminhoConfig());
}

std::shared_ptr<const FonteConfigurada> FonteConfigurada::FixadaOuAtual(
    const std::shared_ptr<const FonteConfigurada> &fixada)
{
    return fixada ? fixada : Atual();
}

std::shared_ptr<const FonteConfigurada> FonteConfigurada::Atual(const QString &caminhoConfig)
{
    // The signature is taken before the read: a write that comes during the read leaves a snapshot
    // filed under the older signature, so the next call reads the file again.
    const platform::AssinaturaArquivo assinatura = platform::assinaturaArquivo(caminhoConfig);
    {
        QMutexLocker lock(&g_mutex);
        const auto it = g_lidas.constFind(caminhoConfig);
        if (it != g_lidas.cend() && it->assinatura == assinatura)
            return it->fonte;
    }
    auto fonte = ler(caminhoConfig);
    QMutexLocker lock(&g_mutex);
    g_lidas.insert(caminhoConfig, Lida { assinatura, fonte });
    return fonte;
}
