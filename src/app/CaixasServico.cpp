#include "app/CaixasServico.h"

#include <QRegularExpression>

namespace {

const QString RespostaNao = QStringLiteral(" Resposta: Não (modo serviço).");

} // namespace

CaixasServico::CaixasServico(LogConsoleFn log)
    : m_log(std::move(log))
{ }

void CaixasServico::setLog(LogConsoleFn log)
{
    m_log = std::move(log);
}

QString CaixasServico::Linha(const QString &text)
{
    static const QRegularExpression quebras(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(quebras, QStringLiteral(" ")).trimmed();
}

void CaixasServico::information(const QString &text)
{
    m_log(Linha(text), false);
}

void CaixasServico::message(const QString &text)
{
    m_log(Linha(text), false);
}

void CaixasServico::error(const QString &text)
{
    m_log(Linha(text), true);
}

bool CaixasServico::question(const QString &text)
{
    m_log(Linha(text) + RespostaNao, false);
    return false;
}

bool CaixasServico::errorQuestion(const QString &text)
{
    m_log(Linha(text) + RespostaNao, true);
    return false;
}
