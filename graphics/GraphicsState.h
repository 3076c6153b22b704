// Scoped state of a painter: every temporary change to a QPainter made
// through this guard is undone on every path out of the scope, exceptions
// included.
#pragma once

class QPainter;

namespace QVGraphics {

class CGraphicsState {
public:
    CGraphicsState() = default;
    // Saves the painter's state; with `owns` the guard deletes the painter
    // when it restores (the painter must then have been made with new).
    explicit CGraphicsState(QPainter* painter, bool owns = false);
    CGraphicsState(const CGraphicsState&) = delete;
    CGraphicsState& operator=(const CGraphicsState&) = delete;
    ~CGraphicsState();

    // Restores the saved state (ending the painter when owned) and lets go.
    void Restore();
    // Restores the state of the painter held, deleting it when it was owned,
    // then takes `painter` as owned and saves its state. Returns it.
    QPainter* Rebind(QPainter* painter);

    QPainter* Painter() const { return painter_; }
    bool Owns() const { return owns_; }

private:
    QPainter* painter_ = nullptr;
    bool owns_ = false;
    bool saved_ = false;
};

} // namespace QVGraphics
