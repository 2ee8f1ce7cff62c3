#include "dispatch/RetornoEnvio.h"

#include "config/IdRegistro.h"
#include "whatsapp/WPPTypes.h"

int LerInteiroCorrelacao(const QString &texto)
{
    bool ok = false;
    const int valor = texto.trimmed().toInt(&ok);
    return ok ? valor : 0;
}

QString AckComoTexto(double ack)
{
    return QString::number(ack, 'g', 15);
}

DecisaoRetorno InterpretarRetornoEnvio(const TResponsesendTextMessage &resp, const QString &Tipo)
{
    DecisaoRetorno d;
    d.id = IdRegistroDeTexto(resp.SeuID);
    if (d.id <= 0) {
        d.linha = QStringLiteral("Retorno de ") + Tipo + QStringLiteral(" recebido sem ID de correlação.");
        d.linhaErro = true;
        return d;
    }

    const QString id = QString::number(d.id);
    const QString ack = AckComoTexto(resp.Ack);
    if (resp.Ack >= 1) {
        // The cleanup mode travels with the message, so the one in force at hand-over decides.
        const bool apagar = LerInteiroCorrelacao(resp.Seuid2) == 1;
        d.acao = apagar ? DecisaoRetorno::Acao::ApagarRegistro : DecisaoRetorno::Acao::MarcarProcessado;
        d.linha = QStringLiteral("ID ") + id + QStringLiteral(" confirmado pelo WhatsApp") + QStringLiteral(" (ACK ")
            + ack + QStringLiteral(", mensagem ") + resp.ID + QStringLiteral(").");
        d.linhaErro = false;
        // The row stays at 2 until its time-out asks WhatsApp about the message: the operator is told.
        d.linhaAfirmaAcao = true;
        d.linhaFalha = QStringLiteral("Confirmação do WhatsApp recebida para o ID ") + id + QStringLiteral(" (ACK ")
            + ack + QStringLiteral(", mensagem ") + resp.ID + QStringLiteral("), mas ")
            + (apagar ? QStringLiteral("a exclusão do registro falhou.")
                      : QStringLiteral("a marcação como processado falhou."))
            + QStringLiteral(" O WhatsApp será consultado antes de o registro voltar para a fila.");
    } else {
        d.acao = DecisaoRetorno::Acao::DevolverParaFila;
        d.linha = QStringLiteral("WhatsApp não confirmou o ") + Tipo + QStringLiteral(" do ID ") + id
            + QStringLiteral(" (ACK ") + ack + QStringLiteral("). Registro devolvido para a fila.");
        d.linhaErro = true;
        d.linhaAfirmaAcao = true;
        d.motivo = QStringLiteral("WhatsApp não confirmou o ") + Tipo + QStringLiteral(" (ACK ") + ack + u')';
        d.falhaDoRegistro = true;
    }
    return d;
}

DecisaoRetorno InterpretarErroResposta(const TErrorResponseClass &resp)
{
    DecisaoRetorno d;
    d.id = IdRegistroDeTexto(resp.Seuid);
    if (d.id > 0)
        d.acao = DecisaoRetorno::Acao::DevolverParaFila;
    d.linha = QStringLiteral("Erro retornado pelo WhatsApp para o ID ") + QString::number(d.id) + QStringLiteral(": ")
        + resp.Error;
    d.linhaErro = true;
    d.motivo = resp.Error;
    d.alcance = ClassificarErro(resp);
    d.falhaDoRegistro = d.alcance == AlcanceErro::Destino;
    return d;
}
