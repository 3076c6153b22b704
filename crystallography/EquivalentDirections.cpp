// The symmetry-equivalent directions and plane normals of one vector.
#include "crystallography/Crystal.h"

#include <cmath>

namespace {

constexpr float kSameVectorTolerance = 0.00011f;

float MetricLength(const Matrix3& m, const Vector3& v)
{
    const Vector3 mv = Transform3(m, v);
    return std::sqrt(v[0] * mv[0] + v[1] * mv[1] + v[2] * mv[2]);
}

float EuclideanLength(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vector3 RotationTimes(const SymOpIntMatrix& op, const Vector3& v)
{
    Vector3 r;
    for (int i = 0; i < 3; ++i)
        r[i] = static_cast<float>(op.r[i][0]) * v[0] + static_cast<float>(op.r[i][1]) * v[1] +
               static_cast<float>(op.r[i][2]) * v[2];
    return r;
}

bool IsNew(const std::vector<Vector3>& found, const Vector3& d)
{
    for (const Vector3& e : found)
        if (std::fabs(e[0] - d[0]) < kSameVectorTolerance && std::fabs(e[1] - d[1]) < kSameVectorTolerance &&
            std::fabs(e[2] - d[2]) < kSameVectorTolerance)
            return false;
    return true;
}

} // namespace

void CCrystal::GetEquivalentDirections(Vector3 v, bool isDirection, std::vector<Vector3>& out) const
{
    const std::vector<SymOpIntMatrix>& ops = spaceGroup.GetIntegerOperators();
    std::vector<Vector3> found;
    found.reserve(ops.size());

    // A plane normal (h k l) is turned into direct-lattice components first.
    Vector3 start = v;
    float lengthStar = 0.0f;
    if (!isDirection) {
        Vector3 w;
        PlaneNormalFromMatrix(w, G, v[0], v[1], v[2]);
        lengthStar = MetricLength(GStar, v);
        // (0 0 0) is no plane: like the zero direction, it is its only image.
        if (!(lengthStar > 0.0f) || !std::isfinite(lengthStar)) {
            out.assign(1, v);
            return;
        }
        const float s = (1.0f / lengthStar) / EuclideanLength(Transform3(U, w));
        start = {s * w[0], s * w[1], s * w[2]};
    }

    // The origin shift cancels out of R (o + v) + t - o - (R o + t - o): only
    // the rotation acts on a vector.
    for (const SymOpIntMatrix& op : ops) {
        const Vector3 d = RotationTimes(op, start);
        if (IsNew(found, d)) found.push_back(d);
    }

    out.clear();
    if (isDirection) {
        out = std::move(found);
        return;
    }
    out.reserve(found.size());
    for (const Vector3& e : found) {
        Vector3 u;
        PlaneNormalFromMatrix(u, GStar, e[0], e[1], e[2]);
        const float f = lengthStar / MetricLength(GStar, u);
        out.push_back({u[0] * f, u[1] * f, u[2] * f});
    }
}
