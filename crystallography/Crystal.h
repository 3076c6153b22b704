// The crystal model of one document: the structure as read (cell, space
// group, sites, expanded positions), what the engine derives from it
// (reciprocal cell, volume, density, metric tensors, reflexions), the
// orientation state and the user's measurement marks.
//
// A CCrystal is a value: copying it copies everything it holds, and the copy
// shares nothing with its source.
#pragma once
#include <cstdint>
#include <vector>

#include "crystallography/AtomType.h"
#include "crystallography/Matrix3.h"
#include "crystallography/SpaceGroup.h"
#include "framework-core/LargePages.h"

// The classification of a reflexion.
enum ReflexionStatus : std::int32_t {
    kReflexionOrigin = 1, // h = k = l = 0
    kReflexionAllowed = 2,
    kReflexionLatticeAbsence = 3, // systematic absence of the centring
    kReflexionSpaceGroupAbsence = 4,
    kReflexionOtherAbsence = 5, // allowed, but |F|^2 below 2.220446e-16 of the maximum
};

class CCrystal {
public:
    // One atom species of a site.
    struct SpeciesRec {
        CAtomType type;
        std::int32_t asfIndex = 0; // position in the scattering-factor table, set by the engine
        float occupancy = 0.0f;
    };

    // A site's name: at most 6 characters are ever stored (SetSiteLabel), so
    // the text always holds its terminator.
    struct SiteLabel {
        char16_t text[8] = {};
        std::int32_t length = 0;
        std::uint32_t reserved = 0;
    };

    // One site of the asymmetric unit. Its positions in the cell are entries
    // firstPosition .. firstPosition + positionCount - 1 of the position list.
    struct SiteRec {
        SpeciesRec species[3];
        SiteLabel label;
        float x = 0.0f, y = 0.0f, z = 0.0f; // fractional
        std::int32_t displacementType = 0;  // 0 none, 1 isotropic B, 2 U tensor, 3 beta tensor
        float B = 0.0f;                     // Å²
        float U11 = 0.0f, U22 = 0.0f, U33 = 0.0f, U12 = 0.0f, U13 = 0.0f, U23 = 0.0f; // Å²
        float b11 = 0.0f, b22 = 0.0f, b33 = 0.0f, b12 = 0.0f, b13 = 0.0f, b23 = 0.0f;
        std::int32_t firstPosition = 0;
        std::int32_t fileWord = 0; // carried for the file layer; the engine does not use it
        std::int32_t positionCount = 0;
        bool included = false; // false: skipped by the structure-factor and density sums

        // Copies every field of the default site.
        void Reset();
    };

    // One atom position in the unit cell, fractional.
    struct PositionRec {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };

    // A distance measurement: two reflexion indices.
    struct VectorMarkRec {
        std::int32_t first = -1, second = -1;
    };
    // An angle measurement: three reflexion indices in picking order, -1 while
    // not picked.
    struct AngleMarkRec {
        std::int32_t first = -1, second = -1, third = -1;
    };

    // One reflexion. The session file stores images of it, so its size is fixed.
    struct ReflexionRec {
        std::int32_t status = 0; // ReflexionStatus; 0 until classified
        std::int32_t h = 0, k = 0, l = 0;
        float dStar = 0.0f;     // 1/d, 1/Å
        float intensity = 0.0f; // |F|²
        float fReal = 0.0f;
        float fImag = 0.0f;
        // The reciprocal vector in the view frame, UG* (h, k, l); written by
        // the view-frame pass.
        float gx = 0.0f, gy = 0.0f, gz = 0.0f;
        // Nine words kept for the pattern painters; the engine zeroes them and
        // never reads them: the screen point as the image of a
        // QVGraphics::CQVPoint (which this layer does not see), the displayed
        // intensity and the intensity factor.
        std::uint32_t screenPoint[7] = {};
        float displayedIntensity = 0.0f;
        float intensityFactor = 0.0f;
        bool selected = false;
        bool visible = false;
    };
    // Hundreds of thousands of records for a large crystal: on large pages.
    using ReflexionList = LargeVector<ReflexionRec>;

    // The site every new site is copied from, and the position every new
    // position is copied from. InitDefaultSite sets the site; it starts out
    // with the same values.
    static SiteRec defaultSite;
    static PositionRec defaultPosition;

    CCrystal();
    CCrystal(const CCrystal&) = default;
    CCrystal& operator=(const CCrystal&) = default;
    CCrystal(CCrystal&&) = default;
    CCrystal& operator=(CCrystal&&) = default;
    ~CCrystal() = default;

    // Frees the sites, positions and reflexions, empties the marks (keeping
    // their storage) and resets every scalar field.
    void Clear();
    // Returns the model to its empty state (status 1, no sites, positions or
    // reflexions, P 1, zero cell, view direction [0 0 1], identity matrices,
    // layer 0); the marks are left alone.
    void Reset();
    // layer + delta, clamped to 0..3.
    void ChangeLayer(std::int32_t delta);

    // The cell and what derives from it, kept in step (Recompute.cpp).
    // Sets the cell (Å, degrees) and, when it differs from the cell the
    // derived values belong to, computes them once: reciprocal cell, volume,
    // G, G* and UG* (then the density). Sets the changed mark then.
    void SetCell(float a, float b, float c, float alpha, float beta, float gamma);
    // Brings the derived values in step with the cell fields when those were
    // written directly (the file readers do); does nothing when they are in
    // step already. True when it computed them.
    bool UpdateCellMetrics();

    std::int32_t SiteCount() const { return static_cast<std::int32_t>(sites.size()); }
    std::int32_t PositionCount() const { return static_cast<std::int32_t>(positions.size()); }
    std::int32_t ReflexionCount() const { return static_cast<std::int32_t>(reflexions.size()); }

    // Orientation (Orientation.cpp).
    // U = m, UG* = U G*, then the view direction and every reflexion vector.
    void SetOrientation(const Matrix3& m);
    // Turns the crystal by angles in degrees about the view frame's x, y and z.
    void Rotate(float dx, float dy, float dz);
    // U from the view direction when asked, then UG* and every reflexion's
    // view-frame vector.
    void UpdateOrientation(bool recalcU);
    // Every reflexion's view-frame vector, then the view direction from U.
    // Raises CQVXInvalidMatrix when U is singular.
    void UpdateViewDirection();
    // The view-frame pass alone: every reflexion gets UG* (h, k, l).
    void UpdateReflexionVectors();

    // The distinct images of v under the rotation parts of the space group's
    // operators; v is a direction [u v w] or, with isDirection false, a plane
    // normal (h k l) whose images keep its length in the G* metric.
    void GetEquivalentDirections(Vector3 v, bool isDirection, std::vector<Vector3>& out) const;

    std::uint16_t status = 1;
    std::vector<SiteRec> sites;
    std::vector<PositionRec> positions; // every atom position in the cell, grouped by site
    ReflexionList reflexions;
    bool applyDisplacementFactors = false;
    CSpaceGroup spaceGroup;
    Vector3 originShift = {0.0f, 0.0f, 0.0f};       // fractional
    float a = 0.0f, b = 0.0f, c = 0.0f;             // Å
    float aStar = 0.0f, bStar = 0.0f, cStar = 0.0f; // 1/Å
    float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;  // degrees
    float alphaStar = 0.0f, betaStar = 0.0f, gammaStar = 0.0f;
    float volume = 0.0f;  // Å³
    float density = 0.0f; // kg/m³
    float maxIntensity = 0.0f;
    std::int32_t strongestReflexion = 0;
    Vector3 viewDirection = {0.0f, 0.0f, 1.0f};  // [u v w] along the line of sight
    Matrix3 G = kIdentity3;                      // direct metric tensor
    Matrix3 GStar = kIdentity3;                  // reciprocal metric tensor
    Matrix3 U = kIdentity3;                      // orientation: direct-lattice components to the view frame
    Matrix3 UGStar = kIdentity3;                 // U G*: (h, k, l) to the reflexion's view-frame vector
    Vector3 rotationAngles = {0.0f, 0.0f, 0.0f}; // degrees, each in [0, 360)
    std::int32_t layer = 0;                      // displayed reciprocal-lattice layer, 0 to 3
    std::vector<VectorMarkRec> vectorMarks;
    std::vector<AngleMarkRec> angleMarks;
    // The changed mark: set when the cell's derived values were computed for
    // a new cell (SetCell, or CalcReciprocalCell after a reader wrote it), so
    // that the metrics and what rests on them must be recomputed; a
    // successful UpdateDiffraction and Reset clear it, and so may the
    // document once it has recomputed.
    bool changed = false;

private:
    // Computes reciprocal cell, volume, G, G* and UG* when forced or when the
    // cell differs from the one they were computed from; true when it did.
    bool DeriveCell(bool force);
    friend void CalcReciprocalCell(CCrystal& crystal);

    // The cell the derived values were last computed from (bit patterns, so
    // that a cell that is not a number is not recomputed every time).
    std::uint32_t derivedCell_[6] = {};
    bool derived_ = false;
};

static_assert(sizeof(CCrystal::ReflexionRec) == 84, "the session file stores 84-byte reflexion images");

// Deep copy of source into destination. The destination is cleared first and
// stays cleared when the copy fails.
void CopyCrystal(const CCrystal& source, CCrystal& destination);

// n sites set from the default site, or n positions set from the default
// position; empty when n < 1. A size beyond 32 bits raises std::bad_alloc.
std::vector<CCrystal::SiteRec> AllocSites(std::int32_t n);
std::vector<CCrystal::PositionRec> AllocPositions(std::int32_t n);

// Sets the default site to its start-up values (B 0.1, U11 = U22 = U33 = 1,
// first position 1, not included, everything else 0).
void InitDefaultSite();

// Sets a site's label from a text: white space is dropped and at most 6
// characters are kept. A null or empty source empties the label; the label's
// own text only re-terminates it.
CCrystal::SiteLabel& SetSiteLabel(CCrystal::SiteLabel& label, const char16_t* source);

// The orientation matrix U for a view direction and a direct metric tensor G:
// U takes the line of sight to -z. A singular frame leaves U as the identity
// and raises CQVXInvalidMatrix.
void CalcOrientationMatrix(const Vector3& viewDirection, const Matrix3& G, Matrix3& U);

// The view direction as it is shown: the crystal keeps only its line of
// sight, at whatever length a turn leaves it ([0 0 1.73] for [0 0 1]). Along a
// zone axis of indices up to 12 it reads as that axis in lowest terms, as the
// fit names it; any other direction is scaled to a largest component of 1. A
// zero or non-finite direction is returned as it is.
Vector3 ShownViewDirection(const Vector3& viewDirection);

// Signed angle in degrees, in [-180, 180], at the centre (cx, cy) between the
// arms to the first and the second point: negative when the cross product of
// the first arm with the second is positive. 0 when either arm has zero length.
// The imaging pane and the stereogram pass the float x and y of their points.
float CalcDragRotationAngle(float x1, float y1, float x2, float y2, float cx, float cy);
