#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;

// The console's notification-area presence: the icon TrayIcon1 (hidden at first, tooltip the
// application title) with its menu pmMenu and the balloon. It only reports what the user asked for;
// the window decides what restoring and ending mean.
class BandejaSistema : public QObject
{
    Q_OBJECT
public:
    explicit BandejaSistema(QObject *parent = nullptr);
    ~BandejaSistema() override;

    // Sets the balloon's text and icon, shows the tray icon, then the balloon (no title).
    void ExibirNotificacao(const QString &texto, QSystemTrayIcon::MessageIcon icone);
    void Ocultar();
    bool iconeVisivel() const;
    QString ultimaNotificacao() const { return m_ultimaNotificacao; }

    QSystemTrayIcon *TrayIcon1() const { return m_icone; }
    QAction *RestaurarAplicao1() const { return m_restaurar; }
    QAction *SairdaAplicao1() const { return m_sair; }

Q_SIGNALS:
    void restaurarSolicitado(); // menu "Restaurar Aplicação" or a double click on the icon
    void finalizarSolicitado(); // menu "Finalizar Aplicação"

private:
    QSystemTrayIcon *m_icone;
    QMenu *m_menu;
    QAction *m_restaurar;
    QAction *m_sair;
    QString m_ultimaNotificacao;
};
