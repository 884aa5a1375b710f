instanceof in of await for await (x of y) typeof void delete yield return throw case
