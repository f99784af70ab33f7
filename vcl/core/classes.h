// Component ownership and events, the skeleton every control and dialog hangs on.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A named object owned by another; the owner destroys what it owns, last created first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const noexcept { return owner_; }
    const QString& Name() const noexcept { return name_; }
    void SetName(const QString& name) { name_ = name; }
    TComponent* FindComponent(const QString& name) const;
    const std::vector<TComponent*>& Components() const noexcept { return components_; }

    // The top-level window that dialogs and boxes opened for this component belong to.
    virtual QWidget* OwnerWindow() const;

protected:
    // Destroys what this component owns, last created first.
    void DestroyComponents();

private:
    TComponent* owner_;
    QString name_;
    std::vector<TComponent*> components_;
};

} // namespace vcl
