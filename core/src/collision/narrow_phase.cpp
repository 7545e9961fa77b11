/*
 * Decides whether two placed shapes come within a margin of each other, and derives the placement
 * data those tests read. Placement turns a pose into segment ends, centre, radius and bounds; the
 * pair functions take these as current, so a geom has to be placed before it is tested. Spheres
 * and capsules are treated as a segment with a sweep radius, which turns their tests into a
 * distance compared with a reach. Other solids answer support queries for GJK, while clouds and
 * depth maps receive the solid in their own frame.
 */
#include "narrow_phase.hpp"

#include <algorithm>
#include <cmath>

#include <ccd/ccd.h>

#include "depth_field.hpp"
#include "point_tree.hpp"
#include "tavrin/error.hpp"

namespace tavrin::collision {

// --- Exact distances ------------------------------------------------------------

double point_segment_distance2(const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double dd = d.squaredNorm();
    // Projects p onto the line through a and b; a zero-length segment takes t = 0 instead of
    // dividing by zero. With a = (0,0,0), b = (2,0,0) and p = (3,1,0), t is 6/4 = 1.5, clamped to
    // 1, and the squared distance to b is 2.
    double t = dd > 0.0 ? (p - a).dot(d) / dd : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return (a + t * d - p).squaredNorm();
}

// Picks s on the first segment, derives the best t on the second from it, and recomputes s only if
// t had to be clamped.
double segment_segment_distance2(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1) {
    // Closest points of two segments (clamped parameters, degenerate segments
    // included).
    const Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = d1.squaredNorm(), e = d2.squaredNorm(), f = d2.dot(r);
    constexpr double tiny = 1e-300;
    double s, t;
    // Two points leave just the offset r. Sorting out the degenerate cases first keeps a and e
    // from being zero divisors below.
    if (a <= tiny && e <= tiny) return r.squaredNorm();
    if (a <= tiny) {
        s = 0.0;
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1.dot(r);
        if (e <= tiny) {
            t = 0.0;
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1.dot(d2), denom = a * e - b * b;
            // denom vanishes for parallel segments, so s starts at 0 there and the steps on t
            // correct it; the threshold scales with both lengths. For (0,0,0)-(1,0,0) and
            // (2,1,0)-(3,1,0), s = 0 gives t = -2, which is clamped to 0, and s is then recomputed
            // as 1, for a squared distance of 2.
            s = denom > 1e-14 * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return (p0 + s * d1 - (q0 + t * d2)).squaredNorm();
}

namespace {

double point_box_distance2(const Vec3& p, const Vec3& h) {
    // Taking absolute values folds p into one octant, so a single subtraction covers both faces of
    // each axis. A coordinate between its faces contributes 0, and a point inside the box gets
    // distance 0.
    const Vec3 e = (p.cwiseAbs() - h).cwiseMax(0.0);
    return e.squaredNorm();
}

}  // namespace

double segment_box_distance2(const Vec3& p0, const Vec3& p1, const Vec3& h) {
    // The squared distance along the segment is convex and piecewise
    // quadratic, with breaks where the segment crosses a face plane; each
    // piece is minimised in closed form.
    const Vec3 d = p1 - p0;
    // Two ends and at most two crossings on each of three axes fill no more than 8 slots.
    std::array<double, 8> ts;
    int n = 0;
    ts[n++] = 0.0;
    for (int k = 0; k < 3; ++k) {
        // A segment parallel to a pair of faces never crosses them, and dividing by its zero
        // component would yield infinities or NaN.
        if (d[k] == 0.0) continue;
        for (double s : {-1.0, 1.0}) {
            const double t = (s * h[k] - p0[k]) / d[k];
            if (t > 0.0 && t < 1.0) ts[n++] = t;
        }
    }
    ts[n++] = 1.0;
    for (int i = 1; i < n; ++i) {  // insertion sort of at most 8 values
        for (int j = i; j > 0 && ts[j - 1] > ts[j]; --j) std::swap(ts[j - 1], ts[j]);
    }
    double best = std::min(point_box_distance2(p0, h), point_box_distance2(p1, h));
    for (int i = 0; i + 1 < n && best > 0.0; ++i) {
        const double ta = ts[i], tb = ts[i + 1];
        // Crossing two planes at the same t leaves an empty piece, which has nothing to minimise.
        if (tb <= ta) continue;
        const Vec3 mid = p0 + 0.5 * (ta + tb) * d;
        double num = 0.0, den = 0.0;
        for (int k = 0; k < 3; ++k) {
            // No coordinate changes side within a piece, so its midpoint tells which faces count.
            // For the unit half-box and (3,0,0)-(0,3,0), the piece from 1/3 to 2/3 is beyond +x
            // and +y: num = -9, den = 18, t = 0.5, and the squared distance at (1.5,1.5,0) is 0.5.
            const double side = mid[k] > h[k] ? 1.0 : mid[k] < -h[k] ? -1.0 : 0.0;
            if (side == 0.0) continue;
            num += d[k] * (p0[k] - side * h[k]);
            den += d[k] * d[k];
        }
        // den is 0 when the distance is constant over the piece, so either end serves. Otherwise
        // the vertex of the parabola is clamped, because its formula holds only inside this piece.
        const double t = den > 0.0 ? std::clamp(-num / den, ta, tb) : ta;
        best = std::min(best, point_box_distance2(p0 + t * d, h));
    }
    return best;
}

// Combines the radial and the axial excess, each 0 within the cylinder's extent. With r = 1, h = 2
// and p = (4,0,6) they are 3 and 4, so the distance to the rim is 5.
double point_cylinder_distance(const Vec3& p, double r, double h) {
    const double rho = std::hypot(p.x(), p.y());
    return std::hypot(std::max(0.0, rho - r), std::max(0.0, std::abs(p.z()) - h));
}

namespace {

// --- Spheres and capsules (swept points and segments) -----------------------------

bool round_round(const Geom& a, const Geom& b, double margin) {
    // A sphere has equal ends, so this one test serves all pairings of spheres and capsules.
    const double reach = a.sweep + b.sweep + margin;
    return segment_segment_distance2(a.a, a.b, b.a, b.b) <= reach * reach;
}

bool round_box(const Geom& round, const Geom& box, double margin) {
    // The transpose inverts the rotation, which brings the segment into the frame where the box is
    // centred and axis-aligned.
    const Mat3 rt = box.rotation.transpose();
    const Vec3 p0 = rt * (round.a - box.position), p1 = rt * (round.b - box.position);
    const double reach = round.sweep + margin;
    return segment_box_distance2(p0, p1, box.size) <= reach * reach;
}

bool round_cylinder(const Geom& round, const Geom& cylinder, double margin) {
    const Mat3 rt = cylinder.rotation.transpose();
    const Vec3 p0 = rt * (round.a - cylinder.position), p1 = rt * (round.b - cylinder.position);
    const double r = cylinder.size.x(), h = cylinder.size.y(), reach = round.sweep + margin;
    auto f = [&](double t) { return point_cylinder_distance(p0 + t * (p1 - p0), r, h); };
    const double length = (p1 - p0).norm();
    // A sphere, or a capsule of almost no length, needs one evaluation and no search.
    if (length < 1e-12) return f(0.0) <= reach;
    // Golden-section search of a convex function; its minimum stays in the
    // bracket, and f can fall no faster than the segment's length per unit t.
    constexpr double g = 0.6180339887498949;
    double lo = 0.0, hi = 1.0;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    double f1 = f(x1), f2 = f(x2);
    double best = std::min({f(0.0), f(1.0), f1, f2});
    // Each value in best is a real distance at some t, so the first one within reach settles the
    // answer without finding the minimum.
    while (best > reach) {
        // Nothing in the bracket can lie below best by more than its length in metres. With length
        // 0.4, best 0.5 and reach 0.05, the bound is 0.1 and the pair is clear before any
        // narrowing.
        if (best - length * (hi - lo) > reach) return false;
        if ((hi - lo) * length < 1e-10) return false;
        // The minimum lies on the side of the lower inner value. The golden ratio makes the
        // surviving inner point fall where the next round needs it, so each round costs one
        // evaluation.
        if (f1 <= f2) {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - g * (hi - lo);
            f1 = f(x1);
            best = std::min(best, f1);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + g * (hi - lo);
            f2 = f(x2);
            best = std::min(best, f2);
        }
    }
    return true;
}

// --- GJK on swept convex shapes -------------------------------------------------

struct Swept {
    const Geom* geom;
    double extra;  //!< sweep added on top of the shape's own
};

// Returns the world-space point of the unswept shape farthest along d, which need not be of unit
// length. For spheres and capsules that is a point of their segment; support adds the radius.
Vec3 core_support(const Geom& g, const Vec3& d) {
    switch (g.kind) {
    case Kind::Sphere:
        return g.a;
    case Kind::Capsule:
        return d.dot(g.b - g.a) > 0.0 ? g.b : g.a;
    case Kind::Box: {
        const Vec3 l = g.rotation.transpose() * d;
        const Vec3 c(l.x() >= 0.0 ? g.size.x() : -g.size.x(), l.y() >= 0.0 ? g.size.y() : -g.size.y(),
                     l.z() >= 0.0 ? g.size.z() : -g.size.z());
        return g.position + g.rotation * c;
    }
    case Kind::Cylinder: {
        const Vec3 l = g.rotation.transpose() * d;
        const double rho = std::hypot(l.x(), l.y());
        Vec3 c(0.0, 0.0, l.z() >= 0.0 ? g.size.y() : -g.size.y());
        // When d runs along the axis every point of the cap is equally far, so the cap's centre
        // will do and the division by zero is avoided.
        if (rho > 0.0) {
            c.x() = g.size.x() * l.x() / rho;
            c.y() = g.size.x() * l.y() / rho;
        }
        return g.position + g.rotation * c;
    }
    case Kind::Convex: {
        const Vec3 l = g.rotation.transpose() * d;
        const auto& v = g.hull->vertices;
        // Scans all vertices and keeps the first of equals; the hull must have at least one
        // vertex.
        std::size_t best = 0;
        double best_dot = v[0].dot(l);
        for (std::size_t i = 1; i < v.size(); ++i) {
            const double x = v[i].dot(l);
            if (x > best_dot) {
                best_dot = x;
                best = i;
            }
        }
        return g.position + g.rotation * v[best];
    }
    default:
        return g.position;
    }
}

void support(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const auto& s = *static_cast<const Swept*>(obj);
    const Vec3 d(dir->v[0], dir->v[1], dir->v[2]);
    Vec3 p = core_support(*s.geom, d);
    const double sweep = s.geom->sweep + s.extra;
    const double n = d.norm();
    // Sweeping by a ball moves the support point by the radius along the unit direction; dividing
    // by n normalises d, and a zero direction is left alone.
    if (sweep > 0.0 && n > 0.0) p += (sweep / n) * d;
    out->v[0] = p.x();
    out->v[1] = p.y();
    out->v[2] = p.z();
}

void first_direction(const void* o1, const void* o2, ccd_vec3_t* dir) {
    const Vec3 d = static_cast<const Swept*>(o2)->geom->centre - static_cast<const Swept*>(o1)->geom->centre;
    // Coinciding centres give no usable direction, so the search then starts along x.
    if (d.squaredNorm() > 1e-24) {
        dir->v[0] = d.x();
        dir->v[1] = d.y();
        dir->v[2] = d.z();
    } else {
        dir->v[0] = 1.0;
        dir->v[1] = 0.0;
        dir->v[2] = 0.0;
    }
}

bool gjk(const Geom& a, const Geom& b, double margin) {
    // Growing one shape by the whole margin makes overlap equivalent to a distance of at most the
    // margin, so b gets nothing extra.
    const Swept sa{&a, margin}, sb{&b, 0.0};
    ccd_t ccd;
    CCD_INIT(&ccd);
    ccd.first_dir = first_direction;
    ccd.support1 = support;
    ccd.support2 = support;
    // Bounds the iteration, which libccd leaves practically unlimited by default.
    ccd.max_iterations = 200;
    return ccdGJKIntersect(&sa, &sb, &ccd) == 1;
}

// --- Point clouds and depth maps ---------------------------------------------------

// The solid in the frame of a cloud or map.
Geom in_frame_of(const Geom& solid, const Geom& frame) {
    const Mat3 rt = frame.rotation.transpose();
    Geom local = solid;
    // Applies the inverse pose to a copy; transform also refreshes the copy's bounds, which the
    // index queries read.
    local.transform(rt, -(rt * frame.position));
    return local;
}

bool solid_points(const Geom& solid, const Geom& cloud, double margin) {
    if (!solid.bounds.overlaps(cloud.bounds, margin)) return false;
    return cloud.points->touches(in_frame_of(solid, cloud), margin);
}

bool solid_field(const Geom& solid, const Geom& field, double margin) {
    if (!solid.bounds.overlaps(field.bounds, margin)) return false;
    return field.field->touches(in_frame_of(solid, field), margin);
}

// Throws because returning false would read as a clear pair.
bool unsupported(const Geom&, const Geom&, double) {
    throw TavrinError("collision", "point clouds and depth maps are only checked against solid shapes");
}

// Taking F as a template argument yields a plain function pointer, which the table can hold.
template <CollideFn F>
bool swapped(const Geom& a, const Geom& b, double margin) {
    return F(b, a, margin);
}

// clang-format off
constexpr CollideFn S_S = round_round, S_B = round_box, S_C = round_cylinder, S_X = gjk, S_P = solid_points,
                    S_D = solid_field, GJK = gjk, NO = unsupported;
// clang-format on

}  // namespace

bool touches_aabb(const Geom& g, const Aabb& box, double margin) {
    if (!g.bounds.overlaps(box, margin)) return false;
    if (g.kind == Kind::Sphere || g.kind == Kind::Capsule) {
        const double reach = g.sweep + margin;
        return segment_aabb_distance2(g.a, g.b, box) <= reach * reach;
    }
    // Bounds may overlap where the shape itself stays clear, so true here only means that a finer
    // test is due.
    return true;
}

// Rows: the first shape's kind; columns: the second's. Below the diagonal the
// function of the mirrored pair runs with its arguments swapped.
// clang-format off
const std::array<std::array<CollideFn, kind_count>, kind_count> collide_table = {{
    //              Sphere              Capsule             Box                 Cylinder            Convex              Points              DepthField
    /* Sphere   */ {S_S,                S_S,                S_B,                S_C,                S_X,                S_P,                S_D},
    /* Capsule  */ {S_S,                S_S,                S_B,                S_C,                S_X,                S_P,                S_D},
    /* Box      */ {swapped<S_B>,       swapped<S_B>,       GJK,                GJK,                GJK,                S_P,                S_D},
    /* Cylinder */ {swapped<S_C>,       swapped<S_C>,       GJK,                GJK,                GJK,                S_P,                S_D},
    /* Convex   */ {GJK,                GJK,                GJK,                GJK,                GJK,                S_P,                S_D},
    /* Points   */ {swapped<S_P>,       swapped<S_P>,       swapped<S_P>,       swapped<S_P>,       swapped<S_P>,       NO,                 NO},
    /* DepthField*/{swapped<S_D>,       swapped<S_D>,       swapped<S_D>,       swapped<S_D>,       swapped<S_D>,       NO,                 NO},
}};
// clang-format on

// --- Geom placement ---------------------------------------------------------------

void Geom::set_ends_from_pose() {
    // Reads kind, size, position and rotation, and has to run before finish, which depends on the
    // ends and the sweep.
    if (kind == Kind::Sphere) {
        a = b = position;
        sweep = size.x();
    } else if (kind == Kind::Capsule) {
        const Vec3 axis = rotation.col(2) * size.y();
        a = position - axis;
        b = position + axis;
        sweep = size.x();
    }
}

void Geom::finish() {
    switch (kind) {
    case Kind::Sphere:
    case Kind::Capsule:
        centre = 0.5 * (a + b);
        radius = 0.5 * (b - a).norm() + sweep;
        bounds = {a.cwiseMin(b).array() - sweep, a.cwiseMax(b).array() + sweep};
        break;
    case Kind::Box: {
        // The absolute rotation matrix times the half extents gives the tight world extents: half
        // extents of 1 turned 45 degrees about z reach 1.414 along x and y.
        const Vec3 e = rotation.cwiseAbs() * size;
        centre = position;
        radius = size.norm();
        bounds = {position - e, position + e};
        break;
    }
    case Kind::Cylinder: {
        // Disc of radius r about the axis, swept along it.
        const Vec3 axis = rotation.col(2);
        // A disc of radius r normal to the axis reaches r * sqrt(1 - axis_k^2) along world axis k.
        // Rounding can push the difference just below 0, and the clamp keeps the root from giving
        // NaN.
        const Vec3 disc = (Vec3::Ones() - axis.cwiseProduct(axis)).cwiseMax(0.0).cwiseSqrt() * size.x();
        const Vec3 e = axis.cwiseAbs() * size.y() + disc;
        centre = position;
        radius = std::hypot(size.x(), size.y());
        bounds = {position - e, position + e};
        break;
    }
    case Kind::Convex: {
        // Starts afresh because add only extends a box, and the previous placement would otherwise
        // stay in it.
        bounds = Aabb{};
        for (const Vec3& v : hull->vertices) bounds.add(position + rotation * v);
        centre = position + rotation * hull->centre;
        radius = hull->radius;
        break;
    }
    default:
        break;
    }
}

void Geom::transform(const Mat3& r, const Vec3& p) {
    position = r * position + p;
    // Round shapes move by their ends and keep their old rotation, so the ends must not be derived
    // again from the pose after this call.
    if (kind == Kind::Sphere || kind == Kind::Capsule) {
        a = r * a + p;
        b = r * b + p;
    } else {
        rotation = r * rotation;
    }
    finish();
}

void LocalGeom::place(const Mat3& r, const Vec3& p, Geom& out) const {
    out.kind = shape.kind;
    out.size = shape.size;
    out.hull = shape.hull;
    out.sweep = shape.sweep;
    out.position = r * shape.position + p;
    if (shape.kind == Kind::Sphere || shape.kind == Kind::Capsule) {
        out.a = r * shape.a + p;
        out.b = r * shape.b + p;
        out.centre = 0.5 * (out.a + out.b);
        // Rigid motion preserves the radius, so it is copied, and this branch fills in the rest of
        // what finish would compute.
        out.radius = shape.radius;
        out.bounds = {out.a.cwiseMin(out.b).array() - out.sweep, out.a.cwiseMax(out.b).array() + out.sweep};
        return;
    }
    out.rotation = r * shape.rotation;
    out.finish();
}

}  // namespace tavrin::collision
