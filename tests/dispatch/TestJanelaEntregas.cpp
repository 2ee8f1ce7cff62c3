#include "database/FonteConfigurada.h"
#include "dispatch/Bancada.h"
#include "dispatch/BancoEnvio.h"
#include "dispatch/DiarioEnvios.h"
#include "dispatch/JanelaEntregas.h"
#include "dispatch/TentativasEnvio.h"
#include "platform/DravolenError.h"

#include <QDir>
#include <QtTest/QTest>

#include <memory>
#include <optional>

namespace {

QString endereco(qint64 id)
{
    return QStringLiteral("55119999%1@c.us").arg(id, 5, 10, QLatin1Char('0'));
}

} // namespace

// The hand-overs a database pass begins for the rows ahead, against the journal of a real cache.
class TestJanelaEntregas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registroRepetidoMantemSuaEntrada();
};

void TestJanelaEntregas::registroRepetidoMantemSuaEntrada()
{
    // A table may list a record twice. An entry begun ahead for a record whose hand-over is in flight,
    // or for one already begun, would replace on disk the identifier its message goes out with: after a
    // crash WhatsApp would be asked about a message never sent, and the record sent again.
    Bancada b;
    QVERIFY(b.valida());
    std::unique_ptr<BancoEnvio> banco;
    try {
        banco = std::make_unique<BancoEnvio>(
            b.pastaDados(), QStringLiteral("SQLITE"), QDir(b.pastaDados()).filePath(QStringLiteral("base.db")));
    } catch (const DravolenError &e) {
        QFAIL(qPrintable(e.message()));
    }
    ConfirmacaoEnvio &confirmacao = *b.confirmacao;
    const std::shared_ptr<const FonteConfigurada> fonte = FonteConfigurada::Atual();
    const auto entregar = [&](ConfirmacaoEnvio::EntregaEmCurso &entrega) {
        return confirmacao.RegistrarEntrega(confirmacao.ReservarTimeoutConfirmacao(entrega.registro()), entrega);
    };
    qint64 marcos = 900;
    const auto mensagemNoDiario = [&](qint64 id) {
        // Once a later entry is on disk, so is every entry given before it.
        const qint64 marco = ++marcos;
        ConfirmacaoEnvio::EntregaEmCurso entrega(confirmacao, fonte, marco, endereco(marco));
        entregar(entrega);
        const std::optional<DiarioEnvios::Entrada> entrada
            = confirmacao.diario().Ler(TentativasEnvio::DoRegistro(fonte->banco, fonte->mapeamento.Tabela, id), {});
        return entrada ? entrada->mensagemId : QString();
    };

    // Record 1's hand-over, from an earlier listing, still waits for WhatsApp.
    QString emCurso;
    {
        ConfirmacaoEnvio::EntregaEmCurso entrega(confirmacao, fonte, 1, endereco(1));
        emCurso = entregar(entrega);
    }
    // Row 0 is in hand; rows 1, 3 and 4 repeat records in flight or begun; row 5 is not handed over.
    const QList<std::optional<qint64>> registros { 5, 1, 6, 5, 6, std::nullopt };
    JanelaEntregas janela(
        confirmacao, fonte, int(registros.size()), [&](int linha) -> std::optional<JanelaEntregas::Destino> {
            if (!registros[linha])
                return std::nullopt;
            return JanelaEntregas::Destino { *registros[linha], endereco(*registros[linha]) };
        });
    const std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> atual = janela.Tomar(0, 5, endereco(5));
    const QString mensagem5 = entregar(*atual);
    janela.Antecipar(0, 5);
    QCOMPARE(mensagemNoDiario(1), emCurso);

    const std::unique_ptr<ConfirmacaoEnvio::EntregaEmCurso> seguinte = janela.Tomar(2, 6, endereco(6));
    const QString mensagem6 = entregar(*seguinte);
    QCOMPARE(mensagemNoDiario(6), mensagem6);
    QCOMPARE(mensagemNoDiario(5), mensagem5);
    QCOMPARE(mensagemNoDiario(1), emCurso);
}

QTEST_GUILESS_MAIN(TestJanelaEntregas)
#include "TestJanelaEntregas.moc"
