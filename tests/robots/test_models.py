"""The 43 arm models: registration, construction, data and kinematics.

The zero-position TCP figures are the maker's dimensions summed along the
drawing of each arm (base plate to flange, in metres, in the model's base
frame); the reach of each chain against the stated reach is checked in
tests/cpp/test_arm_models.cpp.
"""

import math
import random

import pytest

import tavrin
from tavrin import robots

# model, flange position at zero [m] from the drawing's dimensions, source
ZERO_TCP = [
    ("ABBGoFaCRB1500010", (0.150 + 0.637 + 0.101, 0, 0.400 + 0.707 + 0.110 + 0.080), "ABB 3HAC077389"),
    ("ABBIRB1200590", (0.451 + 0.082, 0, 0.3991 + 0.448 + 0.042), "ABB 3HAC046982"),
    ("ABBIRB1200770", (0.351 + 0.082, 0, 0.3991 + 0.350 + 0.042), "ABB 3HAC046982"),
    ("ABBIRB1300714", (0.150 + 0.675 + 0.090, 0, 0.544 + 0.575 + 0.040), "ABB 3HAC070941"),
    ("ABBIRB130010115", (0.150 + 0.425 + 0.090, 0, 0.544 + 0.575 + 0.040), "ABB 3HAC070941"),
    ("ABBIRB1600612", (0.150 + 0.600 + 0.065, 0, 0.4865 + 0.475), "ABB 3HAC023604"),
    ("ABBIRB260012185", (0.150 + 0.795 + 0.085, 0, 0.445 + 0.900 + 0.115), "ABB 3HAC035504"),
    ("ABBIRB460060205", (0.175 + 0.960 + 0.135, 0, 0.495 + 0.900 + 0.175), "ABB 3HAC032885"),
    ("ABBIRB5720125300", (0.250 + 1.5875 + 0.180, 0, 0.630 + 1.150 + 0.200), "ABB IRB 5720 (estimate)"),
    ("ABBIRB6640185280", (0.320 + 1.392 + 0.200, 0, 0.780 + 1.075 + 0.200), "ABB 3HAC028284"),
    ("ABBIRB6700150320", (0.320 + 1.5925 + 0.200, 0, 0.780 + 1.280 + 0.200), "ABB 3HAC044265"),
    ("ABBIRB6700155285", (0.320 + 1.3925 + 0.200, 0, 0.780 + 1.125 + 0.200), "ABB 3HAC044265"),
    ("ABBIRB6740240320", (0.320 + 1.5925 + 0.200, 0, 0.780 + 1.280 + 0.200), "ABB IRB 6740 (estimate)"),
    ("DoosanP3020", (0, 0.2351 - 0.1731 + 0.1459, 0.3943 + 1.010 + 0.890 + 0.130), "Doosan P3020"),
    ("FanucCRX30iA", (0.780 + 0.160, -0.180, 0.290 + 0.950), "FANUC CRX-30iA (estimate)"),
    ("FanucLR10iA10", (0.075 + 0.495 + 0.100, 0, 0.450 + 0.525 + 0.080), "FANUC LR-10iA/10 (estimate)"),
    ("FanucLRMate200iD7L", (0.050 + 0.420 + 0.080, 0, 0.330 + 0.440 + 0.035), "FANUC LR Mate 200iD/7L"),
    ("FanucM20iB25", (0.075 + 0.865 + 0.100, 0, 0.650 + 0.905 + 0.120), "FANUC M-20iB/25"),
    ("FanucM20iD25", (0.075 + 0.890 + 0.090, 0, 0.425 + 0.840 + 0.215), "FANUC M-20iD/25"),
    ("FanucM710iC45M", (0.150 + 1.295 + 0.175, 0, 0.565 + 1.150 + 0.170), "FANUC M-710iC/45M"),
    ("FanucM710iC50", (0.150 + 1.016 + 0.175, 0, 0.565 + 0.870 + 0.170), "FANUC M-710iC/50"),
    ("FanucM710iD50M", (0.150 + 1.295 + 0.175, 0, 0.565 + 1.150 + 0.170), "FANUC M-710iD/50M (estimate)"),
    # Flexiv: joint offsets of the RDK kinematics, the frames alternate by half turns.
    ("FlexivRizon4", (0.015 + 0.081, -0.113, 0.155 + 0.21 + 0.205 + 0.19 + 0.195 + 0.19 + 0.11), "Flexiv RDK Rizon 4"),
    ("FlexivRizon4S", (0.015 + 0.124, -0.113, 1.255), "Flexiv RDK Rizon 4s"),
    ("FlexivRizon10", (0.015 + 0.081, -0.113, 0.21 + 0.24 + 0.2275 + 0.2225 + 0.205 + 0.19 + 0.11), "Flexiv RDK Rizon 10"),
    ("FlexivRizon10S", (0.015 + 0.124, -0.113, 1.405), "Flexiv RDK Rizon 10s"),
    ("FrankaPanda", (0.088, 0, 0.333 + 0.316 + 0.384 - 0.107), "Franka FCI DH parameters"),
    ("KinovaGen37DoF",
     (0, -(0.005375 + 3 * 0.006375 + 2 * 0.00017505),
      0.15643 + 0.12838 + 2 * 0.21038 + 0.20843 + 2 * 0.10593 + 0.061525), "Kinova Gen3 user guide"),
    ("KukaIiwa7", (0, 0, 0.340 + 0.400 + 0.400 + 0.126), "KUKA LBR iiwa 7 R800"),
    ("KukaKR6R700sixx", (0.025 + 0.315 + 0.365 + 0.080, 0, 0.400 + 0.035), "KUKA KR 6 R700 sixx"),
    ("KukaKR70R2100", (0.175 + 0.890 + 1.035 + 0.185, 0, 0.575 + 0.050), "KUKA KR 70 R2100"),
    ("MecademicMeca500", (0.120 + 0.070, 0, 0.135 + 0.135 + 0.038), "Mecademic Meca500 R3"),
    ("UfactoryXArm7", (0.0525 + 0.0775 + 0.076, 0, 0.267 + 0.293 - 0.3425 - 0.097), "UFACTORY xArm 7 DH"),
    ("UniversalUR5e", (-0.425 - 0.3922, -(0.1333 + 0.0996), 0.1625 - 0.0997), "UR DH parameters"),
    ("UniversalUR10", (-0.612 - 0.5723, -(0.163941 + 0.0922), 0.1273 - 0.1157), "UR DH parameters"),
    ("UniversalUR10e", (-0.6127 - 0.57155, -(0.17415 + 0.11655), 0.1807 - 0.11985), "UR DH parameters"),
    ("UniversalUR20", (-0.8620 - 0.7287, -(0.2010 + 0.1543), 0.2363 - 0.1593), "UR DH parameters"),
    ("YaskawaGP12", (0.155 + 0.640 + 0.100, 0, 0.450 + 0.614 + 0.200), "Yaskawa GP12"),
    ("YaskawaGP50", (0.145 + 1.025 + 0.175, 0, 0.540 + 0.870 + 0.210), "Yaskawa GP50"),
    ("YaskawaGP180", (0.325 + 1.225 + 0.225, 0, 0.650 + 1.150 + 0.300), "Yaskawa GP180"),
    ("YaskawaGP180120", (0.325 + 1.590 + 0.225, 0, 0.650 + 1.150 + 0.300), "Yaskawa GP180-120"),
    ("YaskawaHC10", (0, 0.162, 0.275 + 0.700 - 0.500 - 0.130), "Yaskawa HC10"),
    ("YaskawaHC20", (0.880 + 0.200, 0, 0.380 + 0.820), "Yaskawa HC20DTP"),
]

MODEL_NAMES = [name for name, _, _ in ZERO_TCP]

# name: (degrees of freedom, controller rate [Hz])
SHAPES = {
    "UniversalUR5e": (6, 500.0),
    "UniversalUR10": (6, 125.0),
    "FrankaPanda": (7, 1000.0),
    "KinovaGen37DoF": (7, 1000.0),
    "DoosanP3020": (5, 1000.0),
    "ABBIRB260012185": (6, 250.0),
    "FanucM20iD25": (6, 125.0),
}


@pytest.fixture(params=MODEL_NAMES)
def arm(request):
    return getattr(robots, request.param)()


def test_the_43_models_are_registered_in_order():
    names = [n for n in vars(robots) if not n.startswith("_")]
    assert names[0] == "DualArm"
    assert names[1:44] == MODEL_NAMES
    assert names[44] == "ABBYuMiIRB14000"
    assert "Arm" not in names


@pytest.mark.parametrize("name,position,source", ZERO_TCP, ids=MODEL_NAMES)
def test_zero_position_flange_matches_the_drawing(name, position, source):
    arm = getattr(robots, name)()
    tcp = arm.calculate_tcp([0.0] * arm.degrees_of_freedom)
    assert tcp.translational_distance(tavrin.Frame(x=position[0], y=position[1], z=position[2])) < 1e-3, source


def test_model_object(arm):
    cls = type(arm)
    assert isinstance(arm, tavrin.RobotArm) and isinstance(arm, tavrin.Robot)
    assert cls.__module__ == "tavrin.robots" and cls.__doc__ == ""
    assert arm.model == cls.__name__
    assert repr(arm) == f"<tavrin.Robot model={cls.__name__} with name=>"
    assert tavrin.Robot.from_model(cls.__name__).__class__ is cls


def test_model_data_is_consistent(arm):
    dof = arm.degrees_of_freedom
    assert 5 <= dof <= 7
    limits = [arm.min_position, arm.max_position, arm.max_velocity, arm.max_acceleration, arm.max_jerk]
    assert all(len(values) == dof for values in limits)
    assert all(lo < hi for lo, hi in zip(arm.min_position, arm.max_position))
    assert all(v > 0 for v in arm.max_velocity + arm.max_acceleration + arm.max_jerk)
    assert len(arm.default_position) == dof
    assert all(lo <= q <= hi for lo, q, hi in zip(arm.min_position, arm.default_position, arm.max_position))
    assert arm.control_rate > 0
    assert len(arm.link_obstacles) >= arm.number_joints - 1


@pytest.mark.parametrize("name,shape", SHAPES.items())
def test_known_shapes(name, shape):
    arm = getattr(robots, name)()
    assert (arm.degrees_of_freedom, arm.control_rate) == (shape[0], pytest.approx(shape[1]))


def test_kinova_has_continuous_joints():
    arm = robots.KinovaGen37DoF()
    kinds = arm.joint_types
    assert [kinds[i] == tavrin.Continuous for i in range(7)] == [True, False] * 3 + [True]
    # Continuous joints: a finite window of two turns each way.
    assert (arm.min_position[0], arm.max_position[0]) == (-2 * math.pi, 2 * math.pi)
    assert arm.max_position[1] == pytest.approx(2.41)


def test_kinova_samples_and_solves_within_its_windows():
    # Sampling between the limits works for continuous joints, and inverse
    # kinematics keeps them in their window even for a reference outside it.
    arm = robots.KinovaGen37DoF()
    rng = random.Random(3)
    for _ in range(5):
        q = [rng.uniform(lo, hi) for lo, hi in zip(arm.min_position, arm.max_position)]
        reference = [x + (9.0 if i % 2 == 0 else 0.0) for i, x in enumerate(q)]
        solution = arm.inverse_kinematics(arm.calculate_tcp(q), reference)
        assert solution is not None
        assert arm.calculate_tcp(solution).translational_distance(arm.calculate_tcp(q)) < 1e-6
        assert all(lo <= x <= hi for x, lo, hi in zip(solution, arm.min_position, arm.max_position))


def test_doosan_p3020_has_a_locked_fourth_joint():
    arm = robots.DoosanP3020()
    assert arm.number_joints == 6 and arm.degrees_of_freedom == 5
    assert arm.joint_types == [tavrin.Revolute] * 3 + [tavrin.Fixed] + [tavrin.Revolute] * 2


def test_inverse_kinematics_reaches_poses_near_the_default_position(arm):
    rng = random.Random(hash(arm.model) & 0xFFFF)
    home = arm.default_position
    for _ in range(5):
        target = [min(max(h + rng.uniform(-0.4, 0.4), lo), hi)
                  for h, lo, hi in zip(home, arm.min_position, arm.max_position)]
        tcp = arm.calculate_tcp(target)
        solution = arm.inverse_kinematics(tcp, reference_config=home)
        assert solution is not None
        reached = arm.calculate_tcp(solution)
        assert reached.translational_distance(tcp) < 1e-6 and reached.angular_distance(tcp) < 1e-6
        assert all(lo - 1e-9 <= q <= hi + 1e-9 for lo, q, hi in zip(arm.min_position, solution, arm.max_position))


def test_unreachable_pose_has_no_solution():
    arm = robots.UniversalUR5e()
    assert arm.inverse_kinematics(tavrin.Frame(x=3.0, y=0.0, z=0.5)) is None


@pytest.mark.parametrize("args,kwargs", [((1,), {}), ((), {"speed": 1.0}), ((None,), {})])
def test_constructor_takes_no_arguments(args, kwargs):
    with pytest.raises(TypeError):
        robots.UniversalUR10(*args, **kwargs)


def test_models_are_independent():
    a, b = robots.UniversalUR10(), robots.UniversalUR10()
    a.max_velocity = [1.0] * 6
    assert b.max_velocity == pytest.approx([math.radians(v) for v in (120, 120, 180, 180, 180, 180)])
    assert a.id != b.id


def test_unknown_model_name():
    with pytest.raises(tavrin.TavrinError, match="UniversalUR6"):
        tavrin.Robot.from_model("UniversalUR6")


def test_submodule():
    import tavrin.robots as by_name

    assert by_name is tavrin.robots
    assert robots.__doc__ == "Robots sub-module of the Tavrin Library."
    assert robots.__name__ == "tavrin.robots"
