/*
 * Keeps the open questions under one mutex, in a map keyed by increasing ids so that iteration
 * runs oldest first. Each change is broadcast to the attached faces while the lock is held; answer
 * removes a question and then runs its reply outside the lock.
 */
#include "engine/question_board.h"

#include <algorithm>

namespace vardomir {

void QuestionBoard::ask(const Question& question, Reply reply)
{
    std::lock_guard lock(mutex_);
    // Once the board is closed, a new question is dropped: no face sees it and its reply never
    // runs.
    if (closed_)
        return;
    const Id id = next_++;
    open_.emplace(id, Entry{question, std::move(reply)});
    for (Face* face : faces_)
        face->questionOpened(id, question);
}

void QuestionBoard::showError(const std::string& text)
{
    showError(text, {});
}

void QuestionBoard::showError(const std::string& text, const std::string& window)
{
    std::lock_guard lock(mutex_);
    for (Face* face : faces_)
        face->errorShownAbove(text, window);
}

void QuestionBoard::setClipboardText(const std::string& text)
{
    std::lock_guard lock(mutex_);
    for (Face* face : faces_)
        face->clipboardText(text);
}

void QuestionBoard::attach(Face* face)
{
    std::lock_guard lock(mutex_);
    // A face attached twice is ignored, so it never receives the open questions a second time.
    if (std::find(faces_.begin(), faces_.end(), face) != faces_.end())
        return;
    faces_.push_back(face);
    for (const auto& [id, entry] : open_)
        face->questionOpened(id, entry.question);
}

void QuestionBoard::detach(Face* face)
{
    std::lock_guard lock(mutex_);
    std::erase(faces_, face);
}

bool QuestionBoard::answer(Id id, Answer answer)
{
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(id);
        // After close, answers are refused and the question stays in the map.
        if (it == open_.end() || closed_)
            return false;
        reply = std::move(it->second.reply);
        open_.erase(it);
        for (Face* face : faces_)
            face->questionClosed(id);
    }
    // The reply runs after the lock is released, so it may call back into the board without
    // deadlocking on mutex_.
    if (reply)
        reply(std::move(answer));
    return true;
}

bool QuestionBoard::isOpen(Id id) const
{
    std::lock_guard lock(mutex_);
    return open_.contains(id);
}

bool QuestionBoard::awaited(Id id) const
{
    std::lock_guard lock(mutex_);
    const auto it = open_.find(id);
    return it != open_.end() && it->second.reply != nullptr;
}

std::vector<std::pair<QuestionBoard::Id, Question>> QuestionBoard::open() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Id, Question>> list;
    list.reserve(open_.size());
    for (const auto& [id, entry] : open_)
        list.emplace_back(id, entry.question);
    return list;
}

void QuestionBoard::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

} // namespace vardomir
