// The view of one row of the widget's task list.
#pragma once

#include <memory>

#include "Linkwell/Aria2Task.hpp"
#include "platform/views.hpp"

class TodayTaskCellView : public platform::views::TableCellView {
public:
    explicit TodayTaskCellView(const platform::views::Rect& rect);
    explicit TodayTaskCellView(const platform::views::Coder& coder);

    // Outlets, connected by the nib "TodayTaskCellView".
    std::weak_ptr<platform::views::TextField> taskTitle;
    std::weak_ptr<platform::views::ProgressIndicator> taskProgressIndicator;
    std::weak_ptr<platform::views::TextField> taskProgressLabel;
    std::weak_ptr<platform::views::ImageView> taskImageView;
    std::weak_ptr<platform::views::Box> separatorLine;

    // True shows the torrent icon; false clears the image, so that a reused
    // cell never shows the mark of the download it showed before.
    virtual bool isBtTask() const { return isBtTask_; }
    virtual void setIsBtTask(bool value);

    // Title, progress bar, progress text, torrent mark; the separator is
    // hidden on the last row.
    virtual void updateTask(const Aria2Task& task, bool isLast);

private:
    bool isBtTask_ = false;
};
