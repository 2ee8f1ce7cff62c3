#include "app/BandejaSistema.h"

#include "app/Aplicacao.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>

BandejaSistema::BandejaSistema(QObject *parent)
    : QObject(parent)
    , m_icone(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("pmMenu"));
    m_restaurar = m_menu->addAction(QStringLiteral("Restaurar Aplicação"));
    m_restaurar->setObjectName(QStringLiteral("RestaurarAplicao1"));
    m_menu->addSeparator();
    m_sair = m_menu->addAction(QStringLiteral("Finalizar Aplicação"));
    m_sair->setObjectName(QStringLiteral("SairdaAplicao1"));

    m_icone->setObjectName(QStringLiteral("TrayIcon1"));
    QIcon icone = QGuiApplication::windowIcon();
    if (icone.isNull())
        icone = QIcon(QStringLiteral(":/dravolen/dravolen.png"));
    m_icone->setIcon(icone);
    m_icone->setToolTip(TituloAplicacao());
    m_icone->setContextMenu(m_menu);

    connect(m_restaurar, &QAction::triggered, this, &BandejaSistema::restaurarSolicitado);
    connect(m_sair, &QAction::triggered, this, &BandejaSistema::finalizarSolicitado);
    connect(m_icone, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT restaurarSolicitado();
    });
}

BandejaSistema::~BandejaSistema()
{
    // The menu has no widget parent (a tray menu must not be owned by a hidden window).
    delete m_menu;
}

void BandejaSistema::ExibirNotificacao(const QString &texto, QSystemTrayIcon::MessageIcon icone)
{
    m_ultimaNotificacao = texto;
    m_icone->setVisible(true);
    m_icone->showMessage(QString(), texto, icone);
}

void BandejaSistema::Ocultar()
{
    m_icone->setVisible(false);
}

bool BandejaSistema::iconeVisivel() const
{
    return m_icone->isVisible();
}
