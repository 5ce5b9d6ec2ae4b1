NAME
OBJSENSE
    MAX
ROWS
 N  OBJ
 L  R0
 L  R1
 G  R2
COLUMNS
    C0        R0        -1
    M1        'MARKER'                 'INTORG'
    C1        OBJ       5              R1        1
    C1        R2        6.334
    C2        R0        1              R1        -6
    C2        R2        1
    M2        'MARKER'                 'INTEND'
    C3        OBJ       1              R0        -4
    C3        R1        2
RHS
    RHS       R0        2
    RHS       R1        -4.355147588034786
    RHS       R2        -5.334
RANGES
    RNG       R0        4
BOUNDS
 LO BND       C0        2
 FR BND       C1
 LO BND       C2        -1.435187471975826
 PL BND       C2
 FR BND       C3
ENDATA
