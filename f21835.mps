NAME
OBJSENSE
    MAX
ROWS
 N  OBJ
 G  R0
 G  R1
 L  R2
 G  R3
 G  R4
 L  R5
 L  R6
COLUMNS
    M1        'MARKER'                 'INTORG'
    C0        OBJ       -0.001         R1        1000
    C0        R2        1              R4        1
    C0        R6        -7.999
    M2        'MARKER'                 'INTEND'
    C1        OBJ       -3             R4        -3
    C2        OBJ       5              R0        -8.063
    C2        R1        1              R3        1
    C2        R4        1              R5        1
    C2        R6        1
    C3        OBJ       -2.621         R0        1
    C3        R2        -3.478         R3        2
    C3        R4        -1             R6        -0.225
    M3        'MARKER'                 'INTORG'
    C4        OBJ       -3             R1        -1
    C4        R4        1000           R6        5.351
    M4        'MARKER'                 'INTEND'
RHS
    RHS       R0        -1e+20
    RHS       R1        1e-05
    RHS       R2        9.434000000000001
    RHS       R3        -6.872778737391827
    RHS       R4        8.263842978386752
    RHS       R5        -1e-05
    RHS       R6        11.322
BOUNDS
 LO BND       C0        -3
 PL BND       C0
 FX BND       C1        -2
 LO BND       C2        -2
 UP BND       C2        1
 LO BND       C3        -3
 LO BND       C4        -4
 PL BND       C4
ENDATA
