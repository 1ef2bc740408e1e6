/*
 * Fills one row of the task list from a task. The outlets are weak pointers, so each is locked
 * before use and one that is not connected is skipped.
 */
#include "TodayTaskCellView.hpp"

#include "platform/bundle.hpp"

TodayTaskCellView::TodayTaskCellView(const platform::views::Rect& rect) : TableCellView(rect) {}

TodayTaskCellView::TodayTaskCellView(const platform::views::Coder& coder) : TableCellView(coder) {}

void TodayTaskCellView::setIsBtTask(bool value) {
    // Stored before the outlet is checked, so isBtTask() answers correctly even without an image
    // view.
    isBtTask_ = value;
    auto imageView = taskImageView.lock();
    if (!imageView) return;
    imageView->setImage(value ? platform::Bundle::main().image("TodayTorrentIcon") : std::nullopt);
}

void TodayTaskCellView::updateTask(const Aria2Task& task, bool isLast) {
    if (auto title = taskTitle.lock()) title->setStringValue(task.title.value_or(""));
    if (auto bar = taskProgressIndicator.lock()) bar->setDoubleValue(task.progress());
    if (auto label = taskProgressLabel.lock()) label->setStringValue(task.progressString());
    setIsBtTask(task.isBtTask.value_or(false));
    if (auto line = separatorLine.lock()) line->setHidden(isLast);
}
