#include "RetornoEnvio.h"

#include "WPPTypes.h"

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
    d.id = LerInteiroCorrelacao(resp.SeuID);
    if (d.id <= 0) {
        d.linha = QStringLiteral("Retorno de ") + Tipo + QStringLiteral(" recebido sem ID de correlação.");
        d.linhaErro = true;
        return d;
    }

    const QString ack = AckComoTexto(resp.Ack);
    if (resp.Ack >= 1) {
        // The cleanup mode travels with the message, so the one in force at hand-over decides.
        d.acao = LerInteiroCorrelacao(resp.Seuid2) == 1 ? DecisaoRetorno::Acao::ApagarRegistro
                                                        : DecisaoRetorno::Acao::MarcarProcessado;
        d.linha = QStringLiteral("ID ") + QString::number(d.id) + QStringLiteral(" confirmado pelo WhatsApp")
            + QStringLiteral(" (ACK ") + ack + QStringLiteral(", mensagem ") + resp.ID + QStringLiteral(").");
        d.linhaErro = false;
    } else {
        d.acao = DecisaoRetorno::Acao::DevolverParaFila;
        d.linha = QStringLiteral("WhatsApp não confirmou o ") + Tipo + QStringLiteral(" do ID ") + QString::number(d.id)
            + QStringLiteral(" (ACK ") + ack + QStringLiteral("). Registro devolvido para a fila.");
        d.linhaErro = true;
        d.linhaAfirmaAcao = true;
    }
    return d;
}

DecisaoRetorno InterpretarErroResposta(const TErrorResponseClass &resp)
{
    DecisaoRetorno d;
    d.id = LerInteiroCorrelacao(resp.Seuid);
    if (d.id > 0)
        d.acao = DecisaoRetorno::Acao::DevolverParaFila;
    d.linha = QStringLiteral("Erro retornado pelo WhatsApp para o ID ") + QString::number(d.id) + QStringLiteral(": ")
        + resp.Error;
    d.linhaErro = true;
    return d;
}
