/*
 * Builds the picker's 36 items on the first call and returns that same list afterwards.
 */
#include "StartCharacters.h"

const QStringList &startCharacters()
{
    static const QStringList items =
        QStringLiteral("A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,U,V,W,X,Y,Z,0,1,2,3,4,5,6,7,8,9")
            .split(QLatin1Char(','));
    return items;
}
