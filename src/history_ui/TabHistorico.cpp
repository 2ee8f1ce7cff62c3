#include "history_ui/TabHistorico.h"

#include "history/ConsultaHistorico.h"
#include "ui_TabHistorico.h"

TabHistorico::TabHistorico(LogConsoleFn logConsole, MessageBoxes &caixas, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TabHistorico)
    , m_historico(std::move(logConsole), caixas)
{
    ui->setupUi(this);
    ui->cbStatusFiltro->addItems(ItensFiltroStatus());
    ui->cbStatusFiltro->setCurrentIndex(0);
    ui->DBGridHistorico->setModel(&m_historico.listagem());

    // After each listing the first row is the current one, as the grid's data set has it.
    connect(&m_historico.listagem(), &QAbstractItemModel::modelReset, this, [this] {
        if (m_historico.listagem().rowCount() > 0)
            ui->DBGridHistorico->setCurrentIndex(m_historico.listagem().index(0, 0));
    });
    connect(ui->btnFiltrar, &QPushButton::clicked, this, &TabHistorico::btnFiltrarClick);
    connect(ui->btnReenviar, &QPushButton::clicked, this, &TabHistorico::btnReenviarClick);
}

TabHistorico::~TabHistorico()
{
    // The grid lets go of the listing before the listing and its connection go.
    ui->DBGridHistorico->setModel(nullptr);
}

void TabHistorico::DefinirDatas(const QDate &dia)
{
    ui->dtpInicio->setDate(dia);
    ui->dtpFim->setDate(dia);
}

void TabHistorico::btnFiltrarClick()
{
    m_historico.Filtrar(ui->dtpInicio->date(), ui->dtpFim->date(), ui->cbStatusFiltro->currentIndex());
}

void TabHistorico::btnReenviarClick()
{
    const QModelIndex atual = ui->DBGridHistorico->currentIndex();
    m_historico.Reenviar(atual.isValid() ? atual.row() : 0, [this] { btnFiltrarClick(); });
}
