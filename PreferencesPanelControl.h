#pragma once
// What the application delegate asks of the preferences panel. The panel belongs to the
// interface module; the delegate, which a batch runs without that module, knows it only
// through this.
class PreferencesPanelControl {
public:
    virtual void apply(void* sender) = 0;
    virtual void makeKeyAndOrderFront(void* sender) = 0;
    virtual bool isShown() const = 0;

protected:
    ~PreferencesPanelControl() = default;
};
