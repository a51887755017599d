// Part of the builtin library (see builtin.as for the whole): the data input and output interfaces (classes 43 and 44).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  [Index(43)]
  public interface IDataInput {
  }

  [Index(44)]
  public interface IDataOutput {
  }
}
