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
#include <vector>

#include "core/batch_plan.h"
#include "core/device_rows.h"
#include "qdxnet.h"
#include "ui/camera_link.h"
#include "ui/ipv4_field.h"

namespace qdx::ui {

class CBatchDlg : public QDialog {
  public:
    // cameras: the records of the ticked rows, in list order; listed: the
    // list they come from. Both, and the link, must outlive the dialog, which
    // sends through the link and hears from it every outcome of its own
    // changes and every search reply.
    CBatchDlg(CameraLink& link, const core::DeviceRows& listed,
              std::vector<const DeviceInfo*> cameras, QWidget* parent = nullptr);

    // What the link hands over while the dialog is open (on the window's
    // thread): every outcome of the dialog's own changes, and the search
    // replies.
    void OnEvent(std::int32_t code, const DeviceInfo* reply);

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

    CameraLink& m_link;
    const core::DeviceRows& m_listed;
    std::vector<const DeviceInfo*> m_cameras;
    std::vector<core::BatchChange> m_changes;
    std::size_t m_next = 0;
    bool m_running = false;
    bool m_finished = false;
    bool m_confirming = false;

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
