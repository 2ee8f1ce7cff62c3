#pragma once

#include "dispatch/ArquivosEstaveis.h"
#include "dispatch/CicloEnvio.h"
#include "dispatch/ConfiguracaoCiclo.h"
#include "dispatch/StatusRegistro.h"

#include <QString>

class ConexaoCacheIDs;

// One dispatch pass, on the pass's thread: the settings read at its start, its cache connection and
// the last address it asked WhatsApp to look up. Lives as long as the pass.
class PassoEnvio
{
public:
    struct Contexto
    {
        const CicloEnvio::Dependencias &dep;
        std::atomic<qint64> &FHoraUltimoEnvio;
        const Relogio &relogio;
        const CicloEnvio::Dormir &dormir;
        const CicloEnvio::SortearAtraso &sortear;
        std::function<bool()> terminando;
        ArquivosEstaveis &arquivosEstaveis; // drop files seen still being written, across passes
        LimitesEnvio &limites; // caps and quiet hours, across passes
    };

    // `cache` may be null or closed: the L2 look-up is then skipped.
    PassoEnvio(const Contexto &contexto, const ConfiguracaoCiclo &config, ConexaoCacheIDs *cache);

    void ModoBanco();
    void ModoPastaINI();

private:
    // False when the application began terminating during the wait: the pass ends.
    bool AguardarAntiBan();
    // False while a cap or the quiet window stops hand-overs: the pass claims nothing more and ends.
    bool EnvioPermitido();
    void DecidirConsulta(const QString &digitos, const QString &endereco);
    void log(const QString &msg, bool isError = false) const;
    void marcarEnvio();

    const Contexto &m_ctx;
    const ConfiguracaoCiclo &m_config;
    ConexaoCacheIDs *m_cache;
    StatusRegistro m_status;
    QString m_ultimoEnderecoConsultado;
};
