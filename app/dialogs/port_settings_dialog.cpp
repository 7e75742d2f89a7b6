/*
 * Ties COM numbers to the serial devices found. The constructor builds the whole window once from
 * devices and chosen, and of its widgets keeps only the combo boxes, in choices_. Assignments()
 * reads the state back from the data of each box's current item, not from its text: empty data
 * means automatic, other data is an assignment key. The boxes are stored in COM order, so COM n
 * sits at index n - 1, and both Assignments() and Choice() depend on that.
 */
#include "app/dialogs/port_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/ports/port_texts.h"

namespace tarnik::app {

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// A line of the device list: what it is, its driver and ids, its stable name.
QString DeviceLine(const SerialPortInfo& device) {
  QString line = DeviceDescription(device);
  // Empty facts are left out, and with none at all no brackets appear. A driver "d" and a serial
  // number "7" without a USB id give " [d, сер. № 7]".
  QStringList facts;
  if (!device.driver.empty()) facts << QString::fromStdString(device.driver);
  if (!device.usb_id.empty()) facts << QString::fromStdString(device.usb_id);
  if (!device.serial.empty()) facts << U("сер. № ") + QString::fromStdString(device.serial);
  if (!facts.isEmpty()) line += QStringLiteral(" [") + facts.join(QStringLiteral(", ")) + "]";
  if (!device.by_id.empty())
    line += QStringLiteral("\n    ") + QString::fromStdString(device.by_id);
  return line;
}

}  // namespace

PortSettingsDialog::PortSettingsDialog(std::vector<SerialPortInfo> devices, PortAssignments chosen,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PortSettingsDialog"));
  setWindowTitle(U("Настройка портов"));
  auto* layout = new QVBoxLayout(this);

  auto* found = new QLabel(devices.empty() ? U("Последовательные устройства не найдены.")
                                           : U("Найденные последовательные устройства:"),
                           this);
  layout->addWidget(found);
  auto* list = new QListWidget(this);
  list->setObjectName(QStringLiteral("PortDeviceList"));
  for (const SerialPortInfo& device : devices) list->addItem(DeviceLine(device));
  list->setVisible(!devices.empty());
  // Wide enough for the lines, high enough for them and a little more.
  list->setMinimumWidth(std::min(list->sizeHintForColumn(0) + 32, 960));
  // One row more than there are devices, plus 32 pixels: three devices with rows 40 high give 40 *
  // 4 + 32 = 192.
  list->setMaximumHeight(list->sizeHintForRow(0) * (static_cast<int>(devices.size()) + 1) + 32);
  layout->addWidget(list);

  layout->addWidget(
      new QLabel(U("Устройство за номером порта. «Автоматически»: номер получает следующее\n"
                   "найденное устройство (встроенные порты, затем USB по именам)."),
                 this));
  auto* form = new QFormLayout();
  for (int com = 1; com <= kComPortCount; ++com) {
    auto* choice = new QComboBox(this);
    choice->setObjectName(QStringLiteral("PortChoice_COM%1").arg(com));
    // The empty data marks the automatic choice for Assignments(). As the first item added it also
    // becomes the current one, so a port missing from chosen stays automatic.
    choice->addItem(U("автоматически"), QString());
    for (const SerialPortInfo& device : devices) {
      choice->addItem(DeviceDescription(device), QString::fromStdString(AssignmentKey(device)));
    }
    if (const auto it = chosen.find(com); it != chosen.end()) {
      const QString key = QString::fromStdString(it->second);
      // The search goes by key, the item's data, because that is what chosen holds; the text is
      // only for show.
      int index = choice->findData(key);
      if (index < 0) {
        // Chosen earlier, not plugged in now: kept unless changed here.
        choice->addItem(key + U(" (не подключено)"), key);
        // The added item is the last one, and its data is the old key, so accepting the dialog
        // unchanged returns the same assignment.
        index = choice->count() - 1;
      }
      choice->setCurrentIndex(index);
    }
    form->addRow(QStringLiteral("COM%1").arg(com), choice);
    // Exactly one box is added per pass, which keeps index com - 1 valid.
    choices_.push_back(choice);
  }
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

PortAssignments PortSettingsDialog::Assignments() const {
  PortAssignments assignments;
  for (int com = 1; com <= kComPortCount; ++com) {
    const QString key = choices_[static_cast<std::size_t>(com - 1)]->currentData().toString();
    if (!key.isEmpty()) assignments[com] = key.toStdString();
  }
  return assignments;
}

// Gives null for a number outside 1 to kComPortCount, so the index below cannot leave the vector.
QComboBox* PortSettingsDialog::Choice(int com) const {
  if (com < 1 || com > kComPortCount) return nullptr;
  return choices_[static_cast<std::size_t>(com - 1)];
}

}  // namespace tarnik::app
