// "批量修改": addresses for the ticked rows in list order. A start address, a
// step, a mask and a gateway; a preview of old -> new with every conflict
// marked; then each change sent by multicast, one after the other, and a
// search that confirms each: 已发送 -> 已应答 -> 已确认, or 失败.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/batch_plan.h"
#include "core/device_rows.h"
#include "qdxnet.h"
#include "ui/ipv4_field.h"

namespace qdx::ui {

class CBatchDlg : public QDialog {
  public:
    // cameras: the records of the ticked rows, in list order; listed: the
    // list they come from. Both must outlive the dialog.
    CBatchDlg(SearchContext* context, const core::DeviceRows& listed,
              std::vector<const DeviceInfo*> cameras, QWidget* parent = nullptr);

    // Library events the main window hands over while the dialog is open (on
    // the window's thread): every outcome of the dialog's own modifies, and
    // the search replies.
    void OnEvent(std::int32_t code, const DeviceInfo* reply);

    // What the main window does around each change (window thread).
    // beforeSend: right before the change goes out; false while another
    // modify holds the library, which would ignore this one: the dialog tries
    // again shortly. noOutcome: the change went out and no outcome came.
    struct Link {
        std::function<bool(const core::BatchChange&)> beforeSend;
        std::function<void()> noOutcome;
    };
    void SetLink(Link link) { m_link = std::move(link); }

    // "开始": refuses a plan with conflicts, else runs it.
    void OnStart();
    // Works out the preview from the fields.
    void Replan();

    const std::vector<core::BatchChange>& Changes() const { return m_changes; }
    bool Running() const { return m_running; }
    bool Finished() const { return m_finished; }

    // Test seam: how long the confirming search listens at most (real: 6.5 s).
    static void SetConfirmWaitMs(int ms);

  private:
    void SendNext();
    void OnSendTimeout();
    void StartConfirm();
    void EndConfirm();
    void ShowRow(std::size_t i);

    SearchContext* m_context;
    Link m_link;
    const core::DeviceRows& m_listed;
    std::vector<const DeviceInfo*> m_cameras;
    std::vector<core::BatchChange> m_changes;
    std::size_t m_next = 0;
    bool m_running = false;
    bool m_finished = false;
    bool m_confirming = false;
    // The record of the modify in flight: the library reads it until the outcome.
    std::unique_ptr<DeviceInfo> m_sending;

    QLabel m_startLabel{this}, m_stepLabel{this}, m_maskLabel{this}, m_gatewayLabel{this};
    Ipv4Field m_start{this};
    QSpinBox m_step{this};
    Ipv4Field m_mask{this};
    Ipv4Field m_gateway{this};
    QLabel m_note{this};
    QTableWidget m_table{this};
    QPushButton m_run{this};
    QPushButton m_close{this};
    QTimer m_sendTimer;
    QTimer m_confirmTimer;
};

}  // namespace qdx::ui
